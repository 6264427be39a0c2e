#!/usr/bin/env python3
"""Generates the BBS that the benchmark of publishing (vexlin-areas --all-files and --site) runs
on: 100 areas with 100,000 records in all.

    bench/make_publish_bbs.py OUTDIR [--jobs N] [--force] [--scale FACTOR]

OUTDIR/bbs becomes a Renegade BBS folder as make_area.py makes one (RENEGADE.DAT with the data
path DATA\\ and the listing path LISTS\\, DATA/FBASES.DAT, EXTENDED.DAT, one .DIR file per area,
an empty LISTS/), with the entries of make_area.py's mixed areas: 81% ZIP archives with a
FILE_ID.DIZ, some without, ARJ and LZH archives, plain files and offline entries, a third with
extended description lines. The 10,000 files of the first 10,000 mixed entries lie in
FILES/MIX/, and area N holds the 1,000 entries from ((N - 1) mod 10) * 1000 on, so ten areas
share each thousand files: the listings are the size of 100,000 entries while the disk holds
10,000 files (about 0.5 GB). Every area's folder is FILES/MIX/. A folder whose manifest has the
current version and scale is left as it is, unless --force is given.
"""

import argparse
import json
import multiprocessing
import os
import shutil
import sys

import make_area

VERSION = 1
AREA_COUNT = 100
AREA_FILES = 1000
DISTINCT_FILES = 10_000


def generate(out_dir, jobs, scale):
    final = os.path.join(out_dir, "bbs")
    work = os.path.join(out_dir, "bbs.partial")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "DATA"))
    os.makedirs(os.path.join(work, "LISTS"))
    folder = os.path.join(work, "FILES", "MIX")
    os.makedirs(folder)
    area_files = max(1, int(AREA_FILES * scale))
    distinct = min(DISTINCT_FILES, area_files * 10)
    _, words = make_area.make_pool(make_area.SEED)
    have_arj = shutil.which("arj") is not None
    tasks = [("mixed", index, folder) for index in range(distinct)]
    if not have_arj:
        tasks = [t for t in tasks if make_area.entry_spec("mixed", t[1], words)["kind"] != "arj"]
    with multiprocessing.Pool(jobs, initializer=make_area._init_worker) as pool:
        for done, _ in enumerate(pool.imap(make_area.make_file, tasks, chunksize=16), 1):
            if done % 5000 == 0 or done == len(tasks):
                print(f"  {done}/{len(tasks)} files", file=sys.stderr, flush=True)
    scratch = [e for e in os.listdir(os.path.join(work, "FILES")) if e.startswith(".scratch-")]
    for entry in scratch:
        shutil.rmtree(os.path.join(work, "FILES", entry))

    with open(os.path.join(work, "RENEGADE.DAT"), "wb") as out:
        out.write(make_area.renegade_dat())
    extended = bytearray()
    specs = [make_area.entry_spec("mixed", index, words) for index in range(distinct)]
    extended_of = {}
    for spec in specs:
        if spec["extended"]:
            extended_of[spec["index"]] = len(extended) // 204
            extended += make_area.extended_record(spec["extended"])
    with open(os.path.join(work, "DATA", "FBASES.DAT"), "wb") as fbases:
        for number in range(1, AREA_COUNT + 1):
            dir_base = f"A{number:03d}"
            fbases.write(make_area.fbases_record(f"Mixed uploads {number}", dir_base,
                                                 "FILES\\MIX\\"))
            first = ((number - 1) % 10) * area_files % distinct
            records = bytearray()
            for index in range(first, first + area_files):
                spec = specs[index % distinct]
                records += make_area.dir_record(spec, extended_of.get(spec["index"], -1))
            with open(os.path.join(work, "DATA", dir_base + ".DIR"), "wb") as out:
                out.write(records)
    with open(os.path.join(work, "DATA", "EXTENDED.DAT"), "wb") as out:
        out.write(extended)
    manifest = {"version": VERSION, "scale": scale, "areas": AREA_COUNT,
                "records": AREA_COUNT * area_files, "files": len(tasks), "arj": have_arj}
    with open(os.path.join(work, "manifest.json"), "w") as out:
        json.dump(manifest, out, indent=1)
    shutil.rmtree(final, ignore_errors=True)
    os.rename(work, final)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--force", action="store_true")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="multiply every area's number of records (for quick trials)")
    args = parser.parse_args()
    args.out_dir = os.path.abspath(args.out_dir)
    manifest_path = os.path.join(args.out_dir, "bbs", "manifest.json")
    if not args.force and os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
        if (manifest.get("version") == VERSION and manifest.get("scale") == args.scale
                and manifest.get("arj") == (shutil.which("arj") is not None)):
            print(f"the publishing BBS in {args.out_dir}/bbs is up to date", file=sys.stderr)
            return
    print(f"generating the publishing BBS in {args.out_dir}/bbs ({args.jobs} jobs)",
          file=sys.stderr)
    generate(args.out_dir, args.jobs, args.scale)


if __name__ == "__main__":
    main()
