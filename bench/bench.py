#!/usr/bin/env python3
"""Runs Vexlin's benchmarks on the areas made by make_area.py; bench/run.sh calls it.

    bench/bench.py --program BUILD/vexlin --areas AREAS --tools BENCH_TOOLS --work DIR
                   [--rounds N] [--heavy-rounds N] [--results FILE] [--readme FILE]

Every figure compares whole-process runs taken in turn in the same rounds: each round runs each
command of a group once, in an order that rotates from round to round. bench_tools times each
run (fork to wait, standard output to /dev/null, so never a terminal) and reports its peak
resident memory and the bytes it read (rchar). Every command is run once untimed before the
rounds, so the page cache holds the area's files.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import struct
import subprocess
import sys

CONFIG_SYMBOL = b"vexlin_config_block"
CONFIG_SIZE = 186


# ----------------------------------------------------------------------------- program copy


def config_block_offset(image):
    """File offset of the settings block: the symbol's address mapped through its PT_LOAD."""
    if image[:4] != b"\x7fELF" or image[4] != 2 or image[5] != 1:
        raise SystemExit("the program is not a 64-bit little-endian ELF file")
    phoff, shoff = struct.unpack_from("<QQ", image, 0x20)
    phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", image, 0x36)
    address = None
    for i in range(shnum):
        base = shoff + i * shentsize
        sh_type = struct.unpack_from("<I", image, base + 4)[0]
        if sh_type != 2:  # SHT_SYMTAB
            continue
        offset, size, link = struct.unpack_from("<QQI", image, base + 24)
        entsize = struct.unpack_from("<Q", image, base + 56)[0]
        names_offset = struct.unpack_from("<Q", image, shoff + link * shentsize + 24)[0]
        for k in range(size // entsize):
            st_name = struct.unpack_from("<I", image, offset + k * entsize)[0]
            start = names_offset + st_name
            if image[start:start + len(CONFIG_SYMBOL) + 1] == CONFIG_SYMBOL + b"\0":
                address = struct.unpack_from("<Q", image, offset + k * entsize + 8)[0]
                break
    if address is None:
        raise SystemExit("the program has no symbol vexlin_config_block (stripped?)")
    for i in range(phnum):
        base = phoff + i * phentsize
        p_type = struct.unpack_from("<I", image, base)[0]
        p_offset, p_vaddr, _, p_filesz = struct.unpack_from("<QQQQ", image, base + 8)
        if p_type == 1 and p_vaddr <= address and address + CONFIG_SIZE <= p_vaddr + p_filesz:
            return p_offset + address - p_vaddr
    raise SystemExit("the settings block lies in no file-backed segment")


def short_string(text, max_chars):
    data = text.encode("ascii")[:max_chars]
    return bytes([len(data)]) + data + bytes(max_chars - len(data))


def configured_block():
    """What setup stores when only the output name LIST is typed: its defaults otherwise."""
    block = short_string("LIST", 79) + bytes([1, 0]) + short_string("", 79)
    block += short_string("07", 2) * 8
    assert len(block) == CONFIG_SIZE
    return block


def configured_copy(program, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(program, "rb") as f:
        image = bytearray(f.read())
    offset = config_block_offset(image)
    image[offset:offset + CONFIG_SIZE] = configured_block()
    partial = target + ".partial"
    with open(partial, "wb") as f:
        f.write(image)
    os.chmod(partial, 0o755)
    os.replace(partial, target)
    return target


# ----------------------------------------------------------------------------- timing


class Runner:
    def __init__(self, tools, bbs):
        self.tools = tools
        self.bbs = bbs

    def once(self, command, cwd=None, timeout=None):
        """(seconds, peak KiB, exit code or "timeout", bytes read) of one run."""
        wrapper = [self.tools, "time", "-C", cwd or self.bbs]
        if timeout:
            wrapper += ["-t", str(timeout)]
        result = subprocess.run(wrapper + ["--"] + command, capture_output=True, text=True,
                                check=True)
        seconds, kib, status, rchar = result.stdout.split()
        return (float(seconds), int(kib), status if status == "timeout" else int(status),
                int(rchar))


class Sample:
    def __init__(self, label):
        self.label = label
        self.seconds = []
        self.kib = []
        self.rchar = []
        self.failures = []

    def add(self, run):
        seconds, kib, status, rchar = run
        self.seconds.append(seconds)
        self.kib.append(kib)
        self.rchar.append(rchar)
        if status != 0:
            self.failures.append(status)

    @property
    def median(self):
        return statistics.median(self.seconds)

    def spread(self):
        return f"{min(self.seconds):.3f}-{max(self.seconds):.3f}"


def run_group(runner, commands, rounds, timeout, log):
    """Runs each (label, command, warm-up command[, prepare]) once untimed, then each command in
    turn for rounds rounds. A baseline that starts a process per archive warms up on a short
    prefix of its list: the page cache is already warm from the program's own warm-up. A
    prepare function is called just before each run of its command, outside the timing."""
    samples = {label: Sample(label) for label, *_ in commands}
    for label, command, warm, *prepare in commands:
        for step in prepare:
            step()
        run = runner.once(warm or command, timeout=timeout)
        log(f"    warm-up {label}: {run[0]:.3f} s, exit {run[2]}")
    for r in range(rounds):
        order = commands[r % len(commands):] + commands[:r % len(commands)]
        for label, command, _, *prepare in order:
            for step in prepare:
                step()
            samples[label].add(runner.once(command, timeout=timeout))
        log("    round %d: %s" % (r + 1, ", ".join(
            f"{label} {samples[label].seconds[-1]:.3f} s" for label, *_ in commands)))
    return samples


def ratio(numerator, denominator):
    """Ratio of the medians and the range of the per-round ratios."""
    pairs = [a / b for a, b in zip(numerator.seconds, denominator.seconds) if b > 0]
    return numerator.median / denominator.median, min(pairs), max(pairs)


# ----------------------------------------------------------------------------- lists


def write_lines(path, lines):
    with open(path, "w") as f:
        f.write("".join(line + "\n" for line in lines))
    return path


def spawn_each(runner, scratch, path, lines):
    """The driver command for lines, and one for a short prefix of them to warm up with."""
    full = write_lines(path, lines)
    warm = write_lines(path + ".warm", lines[:50])
    return ([runner.tools, "spawn-each", "-C", scratch, full],
            [runner.tools, "spawn-each", "-C", scratch, warm])


def extractor_command(kind, path):
    if kind == "zip":
        return ["unzip", "-p", path, "FILE_ID.DIZ"]
    if kind == "arj":
        # The command the program itself runs for an ARJ archive.
        return ["arj", "e", "-y", "-p", "-jc1", "-+", path, "FILE_ID.DIZ"]
    return ["lhasa", "pq", path, "FILE_ID.DIZ", "file_id.diz"]


def shell_line(kind, path):
    words = " ".join(f"'{w}'" if "/" in w else w for w in extractor_command(kind, path))
    return "\t".join(["sh", "-c", words + " >/dev/null"])


# ----------------------------------------------------------------------------- report


def machine_lines():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = "unknown"
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemTotal"):
                    memory = f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    except OSError:
        pass
    return [f"- CPU: {cpu}, {os.cpu_count()} logical CPUs (nproc)",
            f"- Memory: {memory}",
            f"- Kernel: {platform.release()}; Python {platform.python_version()}"]


def verdict(ok):
    return "met" if ok else "**missed**"


# ----------------------------------------------------------------------------- bytes read

READ_CALL = re.compile(r"^(?:\d+\s+)?(?:read|pread64|readv|preadv|preadv2)\(\d+<([^>]*)>.*\)"
                       r"\s+=\s+(\d+)")


def bytes_read_per_file(runner, command, trace_path):
    """The bytes that command reads from each file through read calls, by strace; none when
    strace is not installed."""
    if shutil.which("strace") is None:
        return None
    subprocess.run(["strace", "-f", "-qq", "-y", "-s", "0", "-e", "signal=none",
                    "-e", "trace=read,pread64,readv,preadv,preadv2", "-o", trace_path, "--"]
                   + command, cwd=runner.bbs, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    per_file = {}
    with open(trace_path) as f:
        for line in f:
            match = READ_CALL.match(line)
            if match:
                path = os.path.realpath(match.group(1))
                per_file[path] = per_file.get(path, 0) + int(match.group(2))
    os.remove(trace_path)
    return per_file


def kib(count):
    return f"{count / 1024:.1f} KiB"


# ----------------------------------------------------------------------------- main


# ----------------------------------------------------------------------------- publishing


def publish_benchmarks(args, log):
    """Benchmark 7, a group of its own: vexlin-areas --all-files and --site on the BBS of
    make_publish_bbs.py (100 areas, 100,000 records), each against the sum of "/A" over the
    areas in the same rounds. Cold: no listing and no description cache, so every area is
    composed from its archives. In step: every listing is what "/A" writes and the cache is
    warm, as after a sync; alone, vexlin-areas composes each area again with the cache, and
    after --sync it takes the listings the sync left as they stand, so the figure of the copy is
    the run with --sync beside the run of --sync alone. Returns the table's rows."""
    bbs = os.path.abspath(os.path.join(args.publish_bbs, "bbs"))
    with open(os.path.join(bbs, "manifest.json")) as f:
        manifest = json.load(f)
    work = os.path.abspath(os.path.join(args.work, "publish"))
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    program = configured_copy(os.path.abspath(args.program), os.path.join(work, "vexlin"))
    companion = os.path.abspath(args.areas_program)
    runner = Runner(os.path.abspath(args.tools), bbs)
    cache = os.path.join(work, "cache")
    saved_cache = os.environ.get("XDG_CACHE_HOME")
    os.environ["XDG_CACHE_HOME"] = cache
    count = manifest["areas"]
    lists = os.path.join(bbs, "LISTS")
    all_files = os.path.join(work, "ALLFILES.TXT")
    site = os.path.join(work, "www")
    creates = write_lines(os.path.join(work, "create-all.list"),
                          [f"{program}\t/A\t{n}" for n in range(1, count + 1)])
    sum_create = [runner.tools, "spawn-each", "-C", bbs, creates]

    def areas(*options):
        return [companion, *options, "--vexlin", program]

    def no_listings():
        shutil.rmtree(lists)
        os.makedirs(lists)
        shutil.rmtree(cache, ignore_errors=True)

    def no_output():
        for path in (all_files, all_files + ".new"):
            if os.path.exists(path):
                os.remove(path)
        shutil.rmtree(site, ignore_errors=True)

    def fmt(sample):
        text = f"{sample.median:.3f} s ({sample.spread()})"
        if sample.failures:
            text += f" FAILED: exit {sorted(set(map(str, sample.failures)))}"
        return text

    rows = []
    records = f"{manifest['records']:,} records in {count} areas"
    log(f"7. publishing: {records}, {args.publish_rounds} rounds")
    log("  cold: no listing, no description cache")
    # The sum of "/A" warms the page cache for all of them; the others' warm-up is a no-op, so
    # that the group runs in about a minute.
    skip = ["true"]
    cold = run_group(runner, [
        ("sum /A", sum_create, None),
        ("all-files", areas("--all-files", all_files), skip, no_listings, no_output),
        ("site", areas("--site", site), skip, no_listings, no_output),
    ], args.publish_rounds, 600, log)
    base = cold["sum /A"]
    for label, what in (("all-files", "--all-files"), ("site", "--site")):
        r, low, high = ratio(cold[label], base)
        rows.append((f"7. `{what}`, {records}, cold (no listing, no cache), vs the sum of /A",
                     fmt(cold[label]), fmt(base), f"{r:.2f}x ({low:.2f}-{high:.2f})",
                     "<= 1.2x", verdict(r <= 1.2)))

    log("  in step: every listing what /A writes, the cache warm")
    no_listings()
    runner.once(sum_create)
    runner.once(areas("--sync"))
    warm = run_group(runner, [
        ("sum /A", sum_create, skip),
        ("all-files", areas("--all-files", all_files), skip, no_output),
        ("site", areas("--site", site), skip, no_output),
        ("sync", areas("--sync"), skip),
        ("sync all-files", areas("--sync", "--all-files", all_files), skip, no_output),
        ("sync site", areas("--sync", "--site", site), skip, no_output),
    ], args.publish_rounds, 600, log)
    base = warm["sum /A"]
    r, low, high = ratio(warm["sync"], base)
    rows.append((f"7. `--sync` alone, {records}, in step, vs the sum of /A", fmt(warm["sync"]),
                 fmt(base), f"{r:.2f}x ({low:.2f}-{high:.2f})", "(none)", ""))
    for label, what in (("all-files", "--all-files"), ("site", "--site")):
        r, low, high = ratio(warm[label], base)
        rows.append((f"7. `{what}` alone, in step (each area composed again with the cache), "
                     f"vs the sum of /A", fmt(warm[label]), fmt(base),
                     f"{r:.2f}x ({low:.2f}-{high:.2f})", "<= 0.3x", verdict(r <= 0.3)))
        added = [a - b for a, b in zip(warm["sync " + label].seconds, warm["sync"].seconds)]
        extra = statistics.median(added)
        rows.append((f"7. `{what}` after `--sync`, in step (the listings copied): the run "
                     f"beyond `--sync` alone, vs the sum of /A",
                     f"{extra:.3f} s ({min(added):.3f}-{max(added):.3f}); with --sync "
                     f"{fmt(warm['sync ' + label])}", fmt(base),
                     f"{extra / base.median:.2f}x", "<= 0.3x", verdict(extra <= 0.3 * base.median)))
    peak = max(warm["site"].kib) / 1024
    rows.append(("7. peak memory of `--site`, in step", f"{peak:.0f} MiB", "", f"{peak:.0f} MiB",
                 "(none)", ""))
    if saved_cache is None:
        del os.environ["XDG_CACHE_HOME"]
    else:
        os.environ["XDG_CACHE_HOME"] = saved_cache
    return rows


def publish_report(args, rows):
    """The table of benchmark 7, for the results and its own block of the README."""
    now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    text = [f"Measured {now} with {args.publish_rounds} rounds; times in seconds.", ""]
    text += machine_lines() + [""]
    text += ["| Benchmark | Vexlin: median (min-max) | Baseline: median (min-max) | Figure "
             "(per-round range) | Target | |", "|---|---|---|---|---|---|"]
    text += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(text) + "\n"


def write_publish_readme(path, report):
    with open(path) as f:
        readme = f.read()
    start, end = "<!-- publish-figures:start -->", "<!-- publish-figures:end -->"
    if start in readme and end in readme:
        head, rest = readme.split(start, 1)
        _, tail = rest.split(end, 1)
        with open(path, "w") as f:
            f.write(head + start + "\n" + report + end + tail)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--areas")
    parser.add_argument("--publish-bbs", help="the BBS of make_publish_bbs.py: benchmark 7")
    parser.add_argument("--areas-program", help="vexlin-areas, for benchmark 7")
    parser.add_argument("--publish-rounds", type=int, default=2)
    parser.add_argument("--only-publish", action="store_true",
                        help="run benchmark 7 alone")
    parser.add_argument("--tools", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--heavy-rounds", type=int, default=5)
    parser.add_argument("--results")
    parser.add_argument("--readme")
    args = parser.parse_args()

    def log(text):
        print(text, file=sys.stderr, flush=True)

    if args.publish_bbs:
        publish = publish_report(args, publish_benchmarks(args, log))
        print(publish)
        if args.readme and os.path.exists(args.readme):
            write_publish_readme(args.readme, publish)
        if args.results:
            results = os.path.join(os.path.dirname(os.path.abspath(args.results)),
                                   "results-publish.md")
            with open(results, "w") as f:
                f.write("# Vexlin benchmark 7: publishing\n\nWritten by `bench/run.sh`.\n\n" +
                        publish)
    if args.only_publish:
        return
    if not args.areas:
        parser.error("--areas is needed unless --only-publish is given")

    bbs = os.path.abspath(os.path.join(args.areas, "bbs"))
    with open(os.path.join(bbs, "manifest.json")) as f:
        manifest = json.load(f)
    areas = {a["number"]: a for a in manifest["areas"]}
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    scratch = os.path.join(work, "scratch")
    os.makedirs(scratch, exist_ok=True)
    program = configured_copy(os.path.abspath(args.program), os.path.join(work, "vexlin"))
    runner = Runner(os.path.abspath(args.tools), bbs)
    have = {tool: shutil.which(tool) is not None for tool in ("unzip", "arj", "lhasa", "cp")}

    rows = []  # (benchmark, measured, baseline, figure, target, verdict)
    notes = []

    def archives_of(number):
        return areas[number]["archives"]

    def floor_command(number):
        paths = [os.path.join(bbs, a["path"]) for a in archives_of(number)]
        listing = write_lines(os.path.join(work, f"floor-{number}.list"), paths)
        return [runner.tools, "read-all", listing]

    def seek_floor_command(number):
        """The floor of a reader that seeks: the archive's last 64 KiB and the DIZ's stored
        bytes, one pread each (an archive without a DIZ: the last 64 KiB only)."""
        lines = []
        for a in archives_of(number):
            offset, size = a["diz"] or (0, 0)
            lines.append(f"{os.path.join(bbs, a['path'])}\t{offset}\t{size}")
        listing = write_lines(os.path.join(work, f"seek-{number}.list"), lines)
        return [runner.tools, "read-seek", listing]

    def create_command(number):
        return [program, "/A", str(number)]

    def fmt(sample):
        text = f"{sample.median:.3f} s ({sample.spread()})"
        if sample.failures:
            text += f" FAILED: exit {sorted(set(map(str, sample.failures)))}"
        return text

    def per_archive(sample, count):
        return f"{sample.median / count * 1e3:.3f} ms/archive; {fmt(sample)}"

    # 1. "/A" on the 10,000-file area against the designs it replaces and the I/O floor.
    area = areas[2]
    files = f"{area['files']:,} files"
    log(f"1. /A on area 2 ({area['files']} files, {len(area['archives'])} archives)")
    group = [("/A", create_command(2), None), ("floor", floor_command(2), None)]
    tool_of = {"zip": "unzip", "arj": "arj", "lzh": "lhasa"}
    missing = sorted({tool_of[a["kind"]] for a in archives_of(2)} - {t for t in have if have[t]})
    if missing:
        notes.append(f"Benchmark 1 (a) and (b) skipped: {', '.join(missing)} not installed.")
    else:
        archives = archives_of(2)
        shell = spawn_each(runner, scratch, os.path.join(work, "shell-2.list"),
                           [shell_line(a["kind"], os.path.join(bbs, a["path"]))
                            for a in archives])
        direct = spawn_each(runner, scratch, os.path.join(work, "direct-2.list"),
                            ["\t".join(extractor_command(a["kind"], os.path.join(bbs, a["path"])))
                             for a in archives])
        group += [("shell",) + shell, ("direct",) + direct]
    samples = run_group(runner, group, args.heavy_rounds, 600, log)
    a_sample = samples["/A"]
    if "shell" in samples:
        speedup, low, high = ratio(samples["shell"], a_sample)
        rows.append((f"1a. /A, {files}, vs one `sh -c` + extractor per archive",
                     fmt(a_sample), fmt(samples["shell"]),
                     f"{speedup:.1f}x faster ({low:.1f}-{high:.1f})", ">= 40x faster",
                     verdict(speedup >= 40)))
        speedup, low, high = ratio(samples["direct"], a_sample)
        rows.append((f"1b. /A, {files}, vs one extractor per archive, no shell",
                     fmt(a_sample), fmt(samples["direct"]),
                     f"{speedup:.1f}x faster ({low:.1f}-{high:.1f})", "(none)", ""))
    value, low, high = ratio(a_sample, samples["floor"])
    rows.append((f"1c. /A, {files}, vs reading every archive once",
                 fmt(a_sample), fmt(samples["floor"]),
                 f"{value:.2f}x the floor ({low:.2f}-{high:.2f})", "(none)", ""))

    # 2. Cost per archive, one kind of archive per area, against reading every archive whole
    # and against a reader that seeks to the two places a reader needs. The cost of an archive
    # is what a run on 2,000 archives takes beyond a run on the first 500 of them (the same
    # files), over the 1,500 more: the start, the BBS files and the wait for the listing to
    # reach the disk fall out, on both sides. The ratio of the whole runs is given beside it.
    targets = {"zip": (1.0, 2.0), "lzh": (1.0, 2.0), "arj": (3.0, None)}
    for number, head, kind in ((4, 11, "zip"), (5, 12, "lzh"), (6, 13, "arj")):
        area = areas[number]
        if not area["present"] or not area["archives"] or head not in areas:
            notes.append(f"Benchmark 2 for {kind.upper()} skipped: area {number} or {head} is "
                         f"empty (arj not installed when the areas were made) or missing.")
            continue
        count = len(area["archives"])
        extra = count - len(areas[head]["archives"])
        name = f"{count:,} {kind.upper()} archives"
        log(f"2. /A on areas {number} and {head} ({count} and {count - extra} "
            f"{kind.upper()} archives)")
        group = [("/A", create_command(number), None), ("/A head", create_command(head), None),
                 ("floor", floor_command(number), None),
                 ("floor head", floor_command(head), None),
                 ("seek", seek_floor_command(number), None),
                 ("seek head", seek_floor_command(head), None)]
        samples = run_group(runner, group, args.rounds, 600, log)

        def beyond(label):
            """The per-round times of label beyond its head run."""
            return [a - b for a, b in zip(samples[label].seconds, samples[label + " head"].seconds)]

        def marginal(label):
            return f"{statistics.median(beyond(label)) / extra * 1e3:.4f} ms/archive"

        all_target, seek_target = targets[kind]
        for floor, title, target in (("floor", "reading each whole", all_target),
                                     ("seek", "a reader that seeks (the last 64 KiB, then the "
                                      "DIZ's stored bytes)", seek_target)):
            pairs = [a / b for a, b in zip(beyond("/A"), beyond(floor)) if b > 0]
            value = statistics.median(beyond("/A")) / statistics.median(beyond(floor))
            whole = ratio(samples["/A"], samples[floor])[0]
            rows.append((f"2. /A, {name}, per archive vs {title}",
                         f"{marginal('/A')}; {fmt(samples['/A'])}",
                         f"{marginal(floor)}; {fmt(samples[floor])}",
                         f"{value:.2f}x the floor ({min(pairs):.2f}-{max(pairs):.2f}); "
                         f"whole runs {whole:.2f}x",
                         f"<= {target:.1f}x" if target else "(none)",
                         verdict(value <= target) if target else ""))
        if kind == "arj" and not have["arj"]:
            notes.append("Benchmark 2 ARJ against `arj e` skipped: arj not installed.")
        elif kind == "arj":
            # A round of this baseline takes seconds, so it has a group of its own.
            log(f"2. /A on area {number} against a bare `arj e` per archive")
            bare = spawn_each(runner, scratch, os.path.join(work, f"bare-{number}.list"),
                              ["\t".join(extractor_command("arj", os.path.join(bbs, a["path"])))
                               for a in area["archives"]])
            samples = run_group(runner, [("/A", create_command(number), None), ("arj e",) + bare],
                                args.heavy_rounds, 600, log)
            value, low, high = ratio(samples["/A"], samples["arj e"])
            rows.append((f"2. /A, {name}, vs a bare `arj e` start per archive (whole runs)",
                         per_archive(samples["/A"], count), per_archive(samples["arj e"], count),
                         f"{value:.3f}x ({low:.3f}-{high:.3f})", "(none)", ""))

    # The listings of the 1,000- and 50,000-file areas; the 50,000 run is also the memory run,
    # which needs no warm page cache and so runs once.
    log("3. listings of areas 1 and 3")
    create_runs = {}
    for number in (1, 3):
        create_runs[number] = runner.once(create_command(number), timeout=1800)
        log(f"    /A {number}: {create_runs[number][0]:.3f} s, "
            f"{create_runs[number][1]} KiB, exit {create_runs[number][2]}")

    # 3. "/U" on listings of 1,000, 10,000 and 50,000 entries against a crash-safe copy of the
    # listing (written beside it, fsync'ed and renamed over it, as /U replaces it) and cp.
    update = {}
    listing_bytes = {}
    for number in (1, 2, 3):
        area = areas[number]
        name = area["upload_name"]
        listing = os.path.join(bbs, "LISTS", f"LIST.{number}")
        listing_bytes[number] = os.path.getsize(listing) if os.path.exists(listing) else 0
        log(f"3. /U {number} {name} (listing {listing_bytes[number]} bytes)")
        copy = os.path.join(scratch, "listing-copy")
        group = [("/U", [program, "/U", str(number), name], None),
                 ("copy", [runner.tools, "copy-sync", listing, copy], None),
                 ("cp", ["cp", listing, copy], None)]
        samples = run_group(runner, group, args.rounds, 600, log)
        update[number] = samples
        value, low, high = ratio(samples["/U"], samples["copy"])
        cp_value = ratio(samples["/U"], samples["cp"])[0]
        last = number == 3
        rows.append((f"3. /U, listing of {area['files']:,} entries "
                     f"({listing_bytes[number] / 1e6:.1f} MB), vs a crash-safe copy of it",
                     fmt(samples["/U"]), f"{fmt(samples['copy'])}; cp {fmt(samples['cp'])}",
                     f"{value:.2f}x the synced copy ({low:.2f}-{high:.2f}); {cp_value:.2f}x cp",
                     "<= 2x" if last else "(none)", verdict(value <= 2) if last else ""))
    small, large = update[1]["/U"], update[3]["/U"]
    growth = large.median / small.median
    size_growth = listing_bytes[3] / max(listing_bytes[1], 1)
    rows.append((f"3. /U growth from {areas[1]['files']:,} to {areas[3]['files']:,} entries",
                 fmt(large), fmt(small),
                 f"{growth:.1f}x ({min(large.seconds) / max(small.seconds):.1f}-"
                 f"{max(large.seconds) / min(small.seconds):.1f}); synced copy: "
                 f"{update[3]['copy'].median / update[1]['copy'].median:.1f}x",
                 f"<= {size_growth:.1f}x (linear: the listing's growth)",
                 verdict(growth <= size_growth)))

    # 4. Peak resident memory at 50,000.
    a_kib = create_runs[3][1]
    u_kib = max(update[3]["/U"].kib)
    mib = 1024.0
    rows.append((f"4. peak memory of /A, {areas[3]['files']:,} files", f"{a_kib / mib:.1f} MiB", "",
                 f"{a_kib / mib:.1f} MiB", "< 20 MiB", verdict(a_kib / mib < 20)))
    limit = 20 + 1.5 * listing_bytes[3] / 1024 / 1024
    rows.append((f"4. peak memory of /U, {areas[3]['files']:,} entries", f"{u_kib / mib:.1f} MiB",
                 f"listing {listing_bytes[3] / 1024 / 1024:.1f} MiB",
                 f"{u_kib / mib:.1f} MiB", f"< {limit:.1f} MiB (20 + 1.5 x listing)",
                 verdict(u_kib / mib < limit)))

    # 5. "/A" on archives stored under lower-case names against the same archives in upper
    # case: the case-blind lookup must not cost a read of the folder per archive.
    upper, lower = areas.get(7), areas.get(8)
    if upper and lower and upper["archives"] and len(lower["archives"]) == len(upper["archives"]):
        count = len(lower["archives"])
        log(f"5. /A on areas 7 and 8 ({count} ZIP archives, upper- and lower-case names)")
        # Area 8 runs with its folder changed long ago and changed just now (an upload has
        # just arrived): the lookup must not read the folder again while it is young.
        lower_folder = os.path.dirname(os.path.join(bbs, lower["archives"][0]["path"]))

        def settled_folder():
            hour_ago = datetime.datetime.now().timestamp() - 3600
            os.utime(lower_folder, (hour_ago, hour_ago))

        def changed_folder():
            os.utime(lower_folder, None)

        group = [("upper", create_command(7), None),
                 ("lower", create_command(8), None, settled_folder),
                 ("lower, just changed", create_command(8), None, changed_folder)]
        samples = run_group(runner, group, args.rounds, 600, log)
        settled_folder()
        value, low, high = ratio(samples["lower"], samples["upper"])
        rows.append((f"5. /A, {count:,} ZIP archives in lower-case names, vs the same in upper "
                     f"case", fmt(samples["lower"]), fmt(samples["upper"]),
                     f"{value:.2f}x ({low:.2f}-{high:.2f})", "<= 1.5x", verdict(value <= 1.5)))
        value, low, high = ratio(samples["lower, just changed"], samples["lower"])
        rows.append((f"5. /A, the same lower-case names, their folder changed just before the "
                     f"run, vs changed an hour before", fmt(samples["lower, just changed"]),
                     fmt(samples["lower"]), f"{value:.2f}x ({low:.2f}-{high:.2f})", "(none)",
                     ""))
    else:
        notes.append("Benchmark 5 skipped: areas 7 and 8 are missing or differ "
                     "(make the areas again with make_area.py --force).")

    # 6. Large uploads: "/A" on 500 archives of 2-8 MB against reading them whole, and against
    # the same archives without their large member; the bytes read per archive.
    big, twin = areas.get(9), areas.get(10)
    if big and twin and big["archives"] and len(big["archives"]) == len(twin["archives"]):
        count = len(big["archives"])
        sizes = sorted(a["bytes"] for a in big["archives"])
        twin_sizes = sorted(a["bytes"] for a in twin["archives"])
        log(f"6. /A on areas 9 and 10 ({count} archives of {sizes[0] / 1e6:.1f}-"
            f"{sizes[-1] / 1e6:.1f} MB, and the same without their large member)")
        group = [("/A", create_command(9), None), ("twin", create_command(10), None),
                 ("floor", floor_command(9), None), ("seek", seek_floor_command(9), None)]
        samples = run_group(runner, group, args.rounds, 600, log)
        value, low, high = ratio(samples["/A"], samples["floor"])
        rows.append((f"6. /A, {count} archives of {sizes[0] / 1e6:.0f}-{sizes[-1] / 1e6:.0f} MB "
                     f"({big['archive_bytes'] / 1e9:.2f} GB), vs reading each whole",
                     per_archive(samples["/A"], count), per_archive(samples["floor"], count),
                     f"{value:.3f}x the floor ({low:.3f}-{high:.3f})", "<= 0.1x",
                     verdict(value <= 0.1)))
        value, low, high = ratio(samples["/A"], samples["seek"])
        rows.append((f"6. /A, the same, vs a reader that seeks",
                     per_archive(samples["/A"], count), per_archive(samples["seek"], count),
                     f"{value:.2f}x the floor ({low:.2f}-{high:.2f})", "(none)", ""))
        value, low, high = ratio(samples["/A"], samples["twin"])
        rows.append((f"6. /A time per archive, the large archives vs the same without their "
                     f"large member ({twin_sizes[0] / 1e3:.0f}-{twin_sizes[-1] / 1e3:.0f} KB)",
                     per_archive(samples["/A"], count), per_archive(samples["twin"], count),
                     f"{value:.2f}x ({low:.2f}-{high:.2f})", "<= 1.2x (flat)",
                     verdict(value <= 1.2)))
        big_rchar = statistics.median(samples["/A"].rchar)
        twin_rchar = statistics.median(samples["twin"].rchar)
        rows.append((f"6. /A bytes read (rchar, the whole run), per archive",
                     f"{kib(big_rchar / count)}/archive", f"{kib(twin_rchar / count)}/archive",
                     f"{big_rchar / max(twin_rchar, 1):.2f}x", "(none)", ""))
        # Bytes read from each archive, by strace: flat in the archive's size, and for a ZIP
        # archive at most 64 KiB besides the DIZ's stored bytes.
        per_file = bytes_read_per_file(runner, create_command(9), os.path.join(work, "trace"))
        if per_file is None:
            notes.append("Benchmark 6 bytes per archive skipped: strace is not installed.")
        else:
            by_size = sorted(big["archives"], key=lambda a: a["bytes"])
            read = {a["path"]: per_file.get(os.path.realpath(os.path.join(bbs, a["path"])), 0)
                    for a in by_size}
            zips = [a for a in by_size if a["kind"] == "zip" and a["diz"]]
            over = max(read[a["path"]] - a["diz"][1] for a in zips)
            rows.append((f"6. bytes read from each of {len(zips)} ZIP archives, besides its "
                         f"DIZ's stored bytes (strace)", f"at most {kib(over)}",
                         f"mean {kib(statistics.mean(read[a['path']] for a in zips))}",
                         f"{kib(over)}", "<= 64 KiB", verdict(over <= 64 * 1024)))
            quarter = max(len(by_size) // 4, 1)
            smallest, largest = by_size[:quarter], by_size[-quarter:]
            small_mean = statistics.mean(read[a["path"]] for a in smallest)
            large_mean = statistics.mean(read[a["path"]] for a in largest)
            rows.append((f"6. bytes read per archive, the largest quarter "
                         f"({largest[0]['bytes'] / 1e6:.1f}-{largest[-1]['bytes'] / 1e6:.1f} MB) "
                         f"vs the smallest ({smallest[0]['bytes'] / 1e6:.1f}-"
                         f"{smallest[-1]['bytes'] / 1e6:.1f} MB)",
                         f"{kib(large_mean)}/archive", f"{kib(small_mean)}/archive",
                         f"{large_mean / max(small_mean, 1):.2f}x", "<= 1.2x (flat)",
                         verdict(large_mean <= 1.2 * small_mean)))
            for kind in ("lzh", "arj"):
                of_kind = [read[a["path"]] for a in by_size if a["kind"] == kind]
                if of_kind:
                    rows.append((f"6. bytes read from each of {len(of_kind)} "
                                 f"{kind.upper()} archives (strace)",
                                 f"at most {kib(max(of_kind))}",
                                 f"mean {kib(statistics.mean(of_kind))}", "", "(none)", ""))
    else:
        notes.append("Benchmark 6 skipped: areas 9 and 10 are missing or differ "
                     "(make the areas again with make_area.py --force).")

    # Report.
    now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    table = ["| Benchmark | Vexlin: median (min-max) | Baseline: median (min-max) | Figure "
             "(per-round range) | Target | |",
             "|---|---|---|---|---|---|"]
    table += ["| " + " | ".join(row) + " |" for row in rows]
    text = [f"Measured {now} with {args.rounds} rounds ({args.heavy_rounds} for the long "
            f"groups: benchmark 1 and the bare `arj e`); times in seconds.", ""]
    text += machine_lines() + [""] + table
    if notes:
        text += [""] + [f"- {note}" for note in notes]
    kinds = areas[2]["kinds"]
    text += ["", "Area 2 (10,000 files) holds: " + ", ".join(
        f"{count} {kind}" for kind, count in sorted(kinds.items())) +
        f"; {len(areas[2]['archives'])} archives, "
        f"{areas[2]['archive_bytes'] / 1e6:.0f} MB read by the floor."]
    report = "\n".join(text) + "\n"
    print(report)
    if args.results:
        with open(args.results, "w") as f:
            f.write("# Vexlin benchmark results\n\nWritten by `bench/run.sh`.\n\n" + report)
    if args.readme and os.path.exists(args.readme):
        with open(args.readme) as f:
            readme = f.read()
        start, end = "<!-- figures:start -->", "<!-- figures:end -->"
        if start in readme and end in readme:
            head, rest = readme.split(start, 1)
            _, tail = rest.split(end, 1)
            with open(args.readme, "w") as f:
                f.write(head + start + "\n" + report + end + tail)


if __name__ == "__main__":
    main()
