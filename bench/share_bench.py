#!/usr/bin/env python3
"""Times "/A N" on archives served as a file share serves them; bench/run_share.sh calls it.

    bench/share_bench.py --program BUILD/vexlin --areas AREAS --tools BENCH_TOOLS
                         --delay-fs DELAY_FS --work DIR [--area N] [--rounds N]
                         [--delays-us 0,200,2000] [--readers 1,4,8,16] [--cold]
                         [--results FILE]

The sample BBS's FILES/ folder is mounted once per delay through delay_fs, which waits the
given time before it answers each open, getattr and read. Each mount gets a BBS of its own under
DIR: RENEGADE.DAT, DATA/ and LISTS/ on the real disk (the listing is written there), FILES/ a
link to the mount. A last BBS of the same kind links FILES/ to the sample's own folder: the time
with no share at all. On each folder "/A" runs with each number of readers (VEXLIN_READERS; 1
reads one archive after the other). The commands run in turn in the same rounds, as bench.py's
groups do, each with a description cache emptied before every run, so every run reads every
archive. With --cold, the no-share tree runs once more as "cold disk", the kernel's page cache,
dentries and inodes dropped before every run (/proc/sys/vm/drop_caches, which needs root), so
that every archive comes from the disk itself.
Every mount is taken down with fusermount3 -u, whatever happens.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402


def mount(delay_fs, source, mountpoint, delay_us):
    """Starts delay_fs in the foreground (-f) as a child and waits until the mount is there. It
    may serve up to 128 requests at once (libfuse's own default is 10), as a file server does:
    the number of readers that pays is the program's to show, not the bench's."""
    os.makedirs(mountpoint, exist_ok=True)
    child = subprocess.Popen([delay_fs, source, mountpoint, "--delay-us", str(delay_us), "-f",
                              "-o", "max_threads=128"],
                             stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.ismount(mountpoint):
            return child
        if child.poll() is not None:
            raise RuntimeError(f"delay_fs on {mountpoint} ended with {child.returncode}")
        time.sleep(0.05)
    child.kill()
    raise RuntimeError(f"delay_fs did not mount {mountpoint}")


def unmount(mountpoint, child):
    if os.path.ismount(mountpoint):
        subprocess.run(["fusermount3", "-u", mountpoint], check=False)
    try:
        child.wait(timeout=10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--areas", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--delay-fs", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--area", type=int, default=2)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--delays-us", default="0,200,2000")
    parser.add_argument("--readers", default="1,4,8,16")
    parser.add_argument("--cold", action="store_true")
    parser.add_argument("--results")
    args = parser.parse_args()

    def log(text):
        print(text, file=sys.stderr, flush=True)

    sample = os.path.join(os.path.abspath(args.areas), "bbs")
    with open(os.path.join(sample, "manifest.json")) as f:
        manifest = json.load(f)
    area = {a["number"]: a for a in manifest["areas"]}[args.area]
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    program = bench.configured_copy(os.path.abspath(args.program),
                                    os.path.join(work, "program", "vexlin"))
    delays = [int(d) for d in args.delays_us.split(",")]
    readers = [int(r) for r in args.readers.split(",")]
    files = os.path.join(sample, "FILES")

    mounts = []
    try:
        trees = {}
        direct = bench.private_bbs(sample, os.path.join(work, "bbs-direct"))
        trees["no share"] = direct
        if args.cold:
            if not os.access("/proc/sys/vm/drop_caches", os.W_OK):
                raise SystemExit("bench: --cold needs root, to write /proc/sys/vm/drop_caches")
            trees["cold disk"] = direct
        for delay in delays:
            label = f"delay {delay / 1000:g} ms"
            mountpoint = os.path.join(work, f"mnt-{delay}")
            log(f"== mounting {files} at {mountpoint}, {delay} us per request")
            mounts.append((mountpoint, mount(args.delay_fs, files, mountpoint, delay)))
            tree = bench.private_bbs(sample, os.path.join(work, f"bbs-{delay}"))
            os.remove(os.path.join(tree, "FILES"))
            os.symlink(mountpoint, os.path.join(tree, "FILES"))
            trees[label] = tree

        runs = {(folder, count): f"{folder}, {count} reader{'s' if count > 1 else ''}"
                for folder in trees for count in readers}
        caches = {label: os.path.join(work, "cache-" + label.replace(" ", "-").replace(",", ""))
                  for label in runs.values()}
        counts = {label: count for (_, count), label in runs.items()}

        cold = {label for (folder, _), label in runs.items() if folder == "cold disk"}

        def prepare(label):
            """The run's environment: the floor's is this process's; /A's has an emptied cache
            of its own and its number of readers (and, on the cold disk, no page cache)."""
            if label not in counts:
                return None
            shutil.rmtree(caches[label], ignore_errors=True)
            if label in cold:
                os.sync()
                with open("/proc/sys/vm/drop_caches", "w") as f:
                    f.write("3\n")
            env = bench.environment(caches[label])
            env["VEXLIN_READERS"] = str(counts[label])
            return env

        command = [program, "/A", str(args.area)]
        group = [(label, ["/usr/bin/env", "-C", trees[folder]] + command, None)
                 for (folder, _), label in runs.items()]
        # The floor with no share: every archive of the area read whole once, by one process.
        paths = [os.path.join(sample, a["path"]) for a in area["archives"]]
        floor = bench.write_lines(os.path.join(work, "floor.list"), paths)
        group.append(("read-all", [os.path.abspath(args.tools), "read-all", floor], None))
        log(f"== /A {args.area}: {area['files']:,} files, {len(area['archives']):,} archives, "
            f"{args.rounds} rounds")
        runner = bench.Runner(os.path.abspath(args.tools), direct)
        samples = bench.run_group(runner, group, args.rounds, 3600, log, prepare=prepare)
    finally:
        for mountpoint, child in mounts:
            unmount(mountpoint, child)

    base = samples[runs[("no share", readers[0])]]
    kinds = ", ".join(f"{count:,} {kind}" for kind, count in sorted(area["kinds"].items()))
    lines = [
        f"# /A {args.area} on a share's latency",
        "",
        f"Area {args.area}: {area['files']:,} files, {len(area['archives']):,} archives "
        f"({kinds}); {args.rounds} rounds, medians (min-max). The delay is paid by each open, "
        "getattr and read that reaches delay_fs (direct_io, no attribute or entry caching).",
        "",
        f"| Folder | readers | /A median (s) | min-max (s) | vs {readers[0]} reader(s) there "
        f"| vs no share, {readers[0]} | failures |",
        "|---|---|---|---|---|---|---|",
    ]
    for (folder, count), label in runs.items():
        s = samples[label]
        serial = samples[runs[(folder, readers[0])]]
        lines.append(f"| {folder} | {count} | {s.median:.3f} | {s.spread()} | "
                     f"{s.median / serial.median:.2f}x | {s.median / base.median:.2f}x | "
                     f"{len(s.failures)} |")
    floor = samples["read-all"]
    lines += [
        "",
        f"With no share, every archive read whole once by one process (read-all): "
        f"{floor.median:.3f} s ({floor.spread()}); /A against it: " + ", ".join(
            f"{count} reader{'s' if count > 1 else ''} "
            f"{samples[runs[('no share', count)]].median / floor.median:.2f}x"
            for count in readers) + ".",
    ]
    text = "\n".join(lines) + "\n"
    print(text)
    if args.results:
        os.makedirs(os.path.dirname(os.path.abspath(args.results)), exist_ok=True)
        with open(args.results, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
