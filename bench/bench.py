#!/usr/bin/env python3
"""Runs Vexlin's benchmarks on the areas made by make_area.py; bench/run.sh calls it.

    bench/bench.py --program BUILD/vexlin --areas AREAS --tools BENCH_TOOLS --work DIR
                   [--areas-program BUILD/vexlin-areas] [--publish-bbs PUBLISH] [--only N,N...]
                   [--rounds N] [--heavy-rounds N] [--results FILE] [--readme FILE]

--only runs only the benchmarks of those numbers (1 to 9; 3 and 4 go together; 9, publishing,
runs on the BBS of make_publish_bbs.py given by --publish-bbs). Every run of
vexlin gets XDG_CACHE_HOME under DIR, so the user's own cache is never read or written.

Every figure compares whole-process runs taken in turn in the same rounds: each round runs each
command of a group once, in an order that rotates from round to round. bench_tools times each
run (fork to wait, standard output to /dev/null, so never a terminal) and reports its peak
resident memory and the bytes it read (rchar). Every command is run once untimed before the
rounds, so the page cache holds the area's files.
"""

import argparse
import datetime
import glob
import json
import os
import platform
import queue
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import threading
import time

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

    def once(self, command, cwd=None, timeout=None, env=None):
        """(seconds, peak KiB, exit code or "timeout", bytes read) of one run; env, when given,
        is the whole environment of the run."""
        wrapper = [self.tools, "time", "-C", cwd or self.bbs]
        if timeout:
            wrapper += ["-t", str(timeout)]
        result = subprocess.run(wrapper + ["--"] + command, capture_output=True, text=True,
                                check=True, env=env)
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


def run_group(runner, commands, rounds, timeout, log, cwd=None, prepare=None):
    """Runs each (label, command, warm-up command) once untimed, then each command in turn for
    rounds rounds. A baseline that starts a process per archive warms up on a short prefix of
    its list: the page cache is already warm from the program's own warm-up. prepare(label),
    when given, is called untimed before every run of label, to put the files in the state that
    run starts from; what it returns is the run's environment (None: this one's)."""
    samples = {label: Sample(label) for label, _, _ in commands}

    def once(label, command):
        env = prepare(label) if prepare else None
        return runner.once(command, cwd=cwd, timeout=timeout, env=env)

    for label, command, warm in commands:
        run = once(label, warm or command)
        log(f"    warm-up {label}: {run[0]:.3f} s, exit {run[2]}")
    for r in range(rounds):
        order = commands[r % len(commands):] + commands[:r % len(commands)]
        for label, command, _ in order:
            samples[label].add(once(label, command))
        log("    round %d: %s" % (r + 1, ", ".join(
            f"{label} {samples[label].seconds[-1]:.3f} s" for label, _, _ in commands)))
    return samples


def fmt(sample):
    """The median and the range of a sample's times, and the exit codes of runs that failed."""
    text = f"{sample.median:.3f} s ({sample.spread()})"
    if sample.failures:
        text += f" FAILED: exit {sorted(set(map(str, sample.failures)))}"
    return text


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


# ----------------------------------------------------------------------------- private BBS

DIR_RECORD_BYTES = 146
FBASES_RECORD_BYTES = 237
# The settle time the watcher is run with: the .DIR file must stay unchanged this long.
WATCH_SETTLE = "0.2"
# How long the watcher benchmark waits for a listing or a log line before it gives up.
WATCH_TIMEOUT = 20.0


def private_bbs(sample, target, own_folders=()):
    """A BBS of the benchmark's own at target, made from the sample BBS, which is only read:
    RENEGADE.DAT and DATA/ copied and an empty LISTS/. FILES/ is a link to the sample's FILES/;
    when own_folders names some of its folders, FILES/ is a folder of links to the sample's
    folders instead, but for those, which are copied so that files can be added to them."""
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(os.path.join(target, "LISTS"))
    shutil.copyfile(os.path.join(sample, "RENEGADE.DAT"), os.path.join(target, "RENEGADE.DAT"))
    shutil.copytree(os.path.join(sample, "DATA"), os.path.join(target, "DATA"))
    files = os.path.join(sample, "FILES")
    if not own_folders:
        os.symlink(files, os.path.join(target, "FILES"))
        return target
    os.makedirs(os.path.join(target, "FILES"))
    for entry in os.listdir(files):
        if entry in own_folders:
            shutil.copytree(os.path.join(files, entry), os.path.join(target, "FILES", entry))
        elif not entry.startswith("."):
            os.symlink(os.path.join(files, entry), os.path.join(target, "FILES", entry))
    return target


def area_file_folder(bbs, number):
    """The last folder of area number's file path in FBASES.DAT ("FILES\\MIX1K\\": MIX1K)."""
    with open(os.path.join(bbs, "DATA", "FBASES.DAT"), "rb") as f:
        f.seek((number - 1) * FBASES_RECORD_BYTES)
        record = f.read(FBASES_RECORD_BYTES)
    path = record[55:55 + record[54]].decode("ascii")
    return [part for part in path.replace("\\", "/").split("/") if part][-1]


def dir_records(data):
    return [data[i:i + DIR_RECORD_BYTES] for i in range(0, len(data), DIR_RECORD_BYTES)]


def gets_entry(record):
    """A record that gets a listing entry: one whose stored name does not start blank."""
    return record[1:2] != b" "


def shows_points(record):
    """An entry shows the record's points unless a status word (unvalidated, offline, resume)
    stands in their place."""
    return gets_entry(record) and record[135] & 0x07 == 0


def with_points_changed(data, indexes):
    """The .DIR bytes with the points of the records at indexes one higher (one lower at the
    largest value), so that each of those entries gets another entry line."""
    changed = bytearray(data)
    for index in indexes:
        at = index * DIR_RECORD_BYTES + 74
        points = struct.unpack_from("<h", changed, at)[0]
        struct.pack_into("<h", changed, at, points + 1 if points < 32767 else points - 1)
    return bytes(changed)


def changed_lines(before, after):
    """How many lines of after differ from the line at the same place in before; None when
    the two have not the same number of lines."""
    old, new = before.split(b"\r\n"), after.split(b"\r\n")
    if len(old) != len(new):
        return None
    return sum(1 for a, b in zip(old, new) if a != b)


class FileVersions:
    """Prepared versions of one file, each put in place by renaming a hard link of it over the
    file: nothing is written, and a version keeps its inode and times, so every run finds the
    file exactly as the version was made. The versions lie in store, on the file's file system;
    a run that replaces the file (by renaming a new one over it) leaves them as they are."""

    def __init__(self, path, store):
        self.path = path
        self.store = store
        os.makedirs(store, exist_ok=True)
        self.versions = {}

    def add(self, name, data=None):
        """A version holding data, or, without data, the file as it is now."""
        version = os.path.join(self.store, re.sub(r"[^A-Za-z0-9]+", "-", name).strip("-"))
        if os.path.lexists(version):
            os.remove(version)
        if data is None:
            os.link(self.path, version)
        else:
            with open(version, "wb") as f:
                f.write(data)
        self.versions[name] = version

    def put(self, name):
        version = self.versions[name]
        if os.path.exists(self.path) and os.path.samefile(self.path, version):
            return
        temporary = version + ".link"
        if os.path.lexists(temporary):
            os.remove(temporary)
        os.link(version, temporary)
        os.replace(temporary, self.path)

    def read(self, name):
        with open(self.versions[name], "rb") as f:
            return f.read()


def environment(cache):
    """This process's environment with XDG_CACHE_HOME set to cache."""
    env = dict(os.environ)
    env["XDG_CACHE_HOME"] = cache
    return env


# ----------------------------------------------------------------------------- sync


def sync_benchmark(runner, program, areas, sample, work, rounds, log, rows, notes):
    """7. "/SYNC 2" in four states of the area, each against "/A 2" in the same rounds. The runs
    take place in a BBS of the benchmark's own (a copy of the sample's BBS files, the sample's
    archives through a link), whose .DIR file and listing are put in each run's state by hard
    links, and with description caches of their own under work."""
    number = 2
    area = areas[number]
    log(f"7. /SYNC {number} on a copy of area {number}'s BBS files ({area['files']} files)")
    tree = private_bbs(sample, os.path.join(work, "sync-bbs"))
    store = os.path.join(work, "sync-versions")
    shutil.rmtree(store, ignore_errors=True)
    dirs = FileVersions(os.path.join(tree, "DATA", area["dir"] + ".DIR"),
                        os.path.join(store, "dir"))
    listing = os.path.join(tree, "LISTS", f"LIST.{number}")
    listings = FileVersions(listing, os.path.join(store, "listing"))
    filled, empty, check = (os.path.join(work, name)
                            for name in ("cache-sync", "cache-first", "cache-check"))
    for cache in (filled, empty, check):
        shutil.rmtree(cache, ignore_errors=True)

    with open(dirs.path, "rb") as f:
        data = f.read()
    records = dir_records(data)
    entries = sum(1 for r in records if gets_entry(r))
    middle = next(i for i in range(len(records) // 2, len(records)) if shows_points(records[i]))
    dirs.add("as made")
    dirs.add("one changed", with_points_changed(data, [middle]))
    dirs.add("all changed", with_points_changed(data, range(len(records))))

    def run(command, cache):
        return runner.once(command, cwd=tree, timeout=600, env=environment(cache))

    sync = [program, "/SYNC", str(number)]
    sync_check = sync + ["CHECK"]
    # The listing as /A writes it, and the listing a sync writes where there is none, which
    # also fills the cache: the two must be the same bytes.
    if run([program, "/A", str(number)], filled)[2] != 0:
        notes.append("Benchmark 7 skipped: /A on the copy of area 2 failed.")
        return
    listings.add("by /A")
    os.remove(listing)
    status = run(sync, filled)[2]
    if status != 0 or not os.path.exists(listing):
        notes.append(f"Benchmark 7 skipped: /SYNC {number} without a listing ended with {status}.")
        return
    listings.add("by a sync")
    if listings.read("by /A") != listings.read("by a sync"):
        notes.append(f"Benchmark 7: the listing /SYNC {number} creates is not the one /A writes.")
    if run(sync_check, check)[2] != 0:
        notes.append(f"Benchmark 7: /SYNC {number} CHECK finds the listing /A wrote out of step.")
    # What each changed .DIR file makes of the listing, from one untimed sync.
    changed = {}
    for state in ("one changed", "all changed"):
        dirs.put(state)
        listings.put("by a sync")
        status = run(sync, filled)[2]
        in_step = run(sync_check, check)[2] == 0
        with open(listing, "rb") as f:
            changed[state] = changed_lines(listings.read("by a sync"), f.read())
        if status != 0 or not in_step:
            notes.append(f"Benchmark 7: /SYNC {number} with {state} records ended with {status} "
                         f"and left the listing {'in' if in_step else 'out of'} step.")
        log(f"    {state}: {changed[state]} lines of the listing changed")

    # In step as it is between changes: a BBS of its own that no other run touches, its listing
    # and cache left by a sync before, so that a sync finds the stamp of the listing it made.
    quiet = private_bbs(sample, os.path.join(work, "sync-bbs-quiet"))
    quiet_cache = os.path.join(work, "cache-quiet")
    shutil.rmtree(quiet_cache, ignore_errors=True)
    for _ in range(2):
        if runner.once(sync, cwd=quiet, timeout=600, env=environment(quiet_cache))[2] != 0:
            notes.append(f"Benchmark 7: /SYNC {number} in the quiet copy failed.")
    quiet_sync = ["/usr/bin/env", "-C", quiet] + sync

    # The state each command starts from: the .DIR file, the listing, the cache. "touched" is
    # the listing in step whose files were put back by rename (new status-change times), which
    # a sync must compose and compare.
    start = {
        "/A": ("as made", None, filled),
        "in step": (None, None, quiet_cache),
        "touched": ("as made", "by a sync", filled),
        "first": ("as made", "by /A", empty),
        "one": ("one changed", "by a sync", filled),
        "all": ("all changed", "by a sync", filled),
    }

    def prepare(label):
        dir_version, listing_version, cache = start[label]
        if label in ("one", "all"):
            # As between two uploads: the listing and the cache as the last sync left them,
            # then the change. Putting the listing back gives it a new status-change time, so
            # an untimed sync first finds it in step and notes it as the listing it vouches for.
            dirs.put("as made")
            listings.put(listing_version)
            run(sync, cache)
            dirs.put(dir_version)
            return environment(cache)
        if dir_version:
            dirs.put(dir_version)
        if listing_version:
            listings.put(listing_version)
        if cache == empty:
            shutil.rmtree(os.path.join(empty, "vexlin"), ignore_errors=True)
        return environment(cache)

    group = [("/A", [program, "/A", str(number)], None), ("in step", quiet_sync, None)] + [
        (label, sync, None) for label in ("touched", "first", "one", "all")]
    samples = run_group(runner, group, rounds, 600, log, cwd=tree, prepare=prepare)
    dirs.put("as made")
    listings.put("by a sync")

    a_sample = samples["/A"]
    files = f"{area['files']:,} files"
    shown = sum(1 for r in records if shows_points(r))

    def lines_text(count):
        if count is None:
            return "another number of lines"
        return f"{count:,} line{'' if count == 1 else 's'} of the listing changed"

    figures = (
        ("in step", "listing in step (nothing touched since the sync that wrote it; the run "
                    "goes through /usr/bin/env -C)", 0.2),
        ("touched", "listing in step, its files put back by rename since (new status-change "
                    "times: composed and compared)", None),
        ("first", "the first sync after /A (listing written by /A, cache empty: every archive "
                  "read)", None),
        ("one", f"one record's points changed ({lines_text(changed['one changed'])})", 0.2),
        ("all", f"every record's points changed ({lines_text(changed['all changed'])}: the "
                f"{shown:,} entries that show points; {entries - shown:,} show a status word)",
         1.1),
    )
    for letter, (label, what, target) in zip("abcde", figures):
        value, low, high = ratio(samples[label], a_sample)
        rows.append((f"7{letter}. /SYNC {number}, {files}, {what}, vs /A {number}",
                     fmt(samples[label]), fmt(a_sample),
                     f"{value:.2f}x /A ({low:.2f}-{high:.2f})",
                     f"<= {target}x" if target else "(none)",
                     verdict(value <= target) if target else ""))
    in_step_read = statistics.median(samples["in step"].rchar)
    a_read = statistics.median(a_sample.rchar)
    rows.append((f"7. bytes read (rchar) by /SYNC {number} in step, vs /A {number}",
                 f"{in_step_read / 1e6:.1f} MB", f"{a_read / 1e6:.1f} MB",
                 f"{in_step_read / max(a_read, 1):.2f}x", "(none)", ""))


# ----------------------------------------------------------------------------- watcher


# The command a watcher's log line names ("... vexlin /NS 1: exit code 0").
LOGGED_COMMAND = re.compile(r"\bvexlin (/[A-Za-z]+) \d+")


def watch_benchmark(runner, program, areas_program, areas, sample, work, rounds, direct_rounds,
                    log, rows, notes):
    """8. The watcher: the time from the rename of a changed .DIR file (one upload added) to the
    new listing, polled from here, against the settle time plus the same vexlin run started
    directly. Runs in a BBS of the benchmark's own whose area 1 folder is a copy, so that the
    upload's archive can be added to it."""
    number = 1
    area = areas[number]
    folder = area_file_folder(sample, number)
    log(f"8. the watcher on a copy of area {number} ({area['files']} files), settle "
        f"{WATCH_SETTLE} s")
    tree = private_bbs(sample, os.path.join(work, "watch-bbs"), own_folders={folder})
    store = os.path.join(work, "watch-versions")
    shutil.rmtree(store, ignore_errors=True)
    dirs = FileVersions(os.path.join(tree, "DATA", area["dir"] + ".DIR"),
                        os.path.join(store, "dir"))
    listing = os.path.join(tree, "LISTS", f"LIST.{number}")
    listings = FileVersions(listing, os.path.join(store, "listing"))
    cache, check = os.path.join(work, "cache-watch"), os.path.join(work, "cache-check")
    for folder_path in (cache, check):
        shutil.rmtree(folder_path, ignore_errors=True)

    # The upload: the next ZIP archive of the mixed sequence (area 2 holds it), added to the
    # copy of the folder, and its record, dated today, behind the area's records.
    with open(dirs.path, "rb") as f:
        data = f.read()
    source_number = 2
    with open(os.path.join(sample, "DATA", areas[source_number]["dir"] + ".DIR"), "rb") as f:
        source_records = dir_records(f.read())
    source_folder = os.path.join(sample, "FILES", area_file_folder(sample, source_number))
    upload = None
    for record in source_records[len(data) // DIR_RECORD_BYTES:]:
        stored = record[1:1 + record[0]].decode("ascii", errors="replace")
        name = stored[:8].strip() + "." + stored[9:].strip()
        if (record[135] == 0 and name.endswith(".ZIP")
                and os.path.exists(os.path.join(source_folder, name))):
            upload = (bytearray(record), name)
            break
    if upload is None:
        notes.append(f"Benchmark 8 skipped: area {source_number} has no ZIP archive behind the "
                     f"records of area {number}.")
        return
    record, name = upload
    shutil.copyfile(os.path.join(source_folder, name), os.path.join(tree, "FILES", folder, name))
    record[120:129] = short_string(datetime.date.today().strftime("%m/%d/%y"), 8)
    dirs.add("as made")
    dirs.add("upload", data + bytes(record))

    def run(command, cache_folder):
        return runner.once(command, cwd=tree, timeout=600, env=environment(cache_folder))

    def in_step():
        return run([program, "/SYNC", str(number), "CHECK"], check)[2] == 0

    # The listing before the upload; a sync fills the watcher's cache, in case it syncs. A
    # watcher that syncs rewrites the cache with the upload's archive and without it again in
    # each round; the direct runs start from the cache without it too.
    run([program, "/A", str(number)], cache)
    run([program, "/SYNC", str(number)], cache)
    listings.add("before")
    cache_files = glob.glob(os.path.join(cache, "vexlin", "descriptions-*"))
    caches = FileVersions(cache_files[0], os.path.join(store, "cache")) if cache_files else None
    if caches:
        caches.add("before")

    watcher_log = os.path.join(work, "watch.log")
    with open(watcher_log, "w") as errors:
        watcher = subprocess.Popen([areas_program, "--watch", "--settle", WATCH_SETTLE,
                                    "--vexlin", program], cwd=tree, env=environment(cache),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=errors, text=True)
    lines = queue.Queue()
    reader = threading.Thread(target=lambda: [lines.put(line.rstrip("\n"))
                                              for line in watcher.stdout], daemon=True)
    reader.start()

    def next_line():
        try:
            line = lines.get(timeout=WATCH_TIMEOUT)
        except queue.Empty:
            return None
        log(f"    watcher: {line}")
        return line

    latencies = []
    commands = set()
    in_step_after = 0
    back_in_step = 0
    failure = None
    try:
        if next_line() is None:
            failure = "the watcher wrote no line"
        for r in range(rounds if failure is None else 0):
            before = os.stat(listing)
            started = time.monotonic()
            dirs.put("upload")
            while True:
                now = time.monotonic()
                try:
                    status = os.stat(listing)
                    if (status.st_ino, status.st_mtime_ns) != (before.st_ino, before.st_mtime_ns):
                        break
                except FileNotFoundError:
                    pass
                if now - started > WATCH_TIMEOUT:
                    failure = f"the listing did not change within {WATCH_TIMEOUT:.0f} s"
                    break
                time.sleep(0.0005)
            if failure:
                break
            latencies.append(now - started)
            line = next_line()
            if line is None:
                failure = "the watcher logged no run"
                break
            logged = LOGGED_COMMAND.search(line)
            if logged:
                commands.add(logged.group(1).upper())
            in_step_after += in_step()
            # Back to the area as made: the watcher runs again, and a watcher that syncs leaves
            # the listing in step again. Then the listing the round started from goes back.
            dirs.put("as made")
            if next_line() is None:
                failure = "the watcher logged no run after the .DIR file went back"
                break
            back_in_step += in_step()
            listings.put("before")
            log(f"    round {r + 1}: {latencies[-1]:.3f} s")
    finally:
        watcher.send_signal(signal.SIGTERM)
        try:
            watcher.wait(timeout=WATCH_TIMEOUT)
        except subprocess.TimeoutExpired:
            watcher.kill()
            watcher.wait()
        reader.join(timeout=WATCH_TIMEOUT)
        dirs.put("as made")
        listings.put("before")
    if failure:
        notes.append(f"Benchmark 8 failed: {failure} (the watcher's errors: {watcher_log}).")
        return

    # The command the watcher ran, as its log names it; a log that names none tells it by
    # what the runs leave: a watcher that syncs takes the upload's entry out again.
    if len(commands) == 1:
        keyword = commands.pop()
        how = "named by its log"
    else:
        keyword = "/SYNC" if back_in_step == len(latencies) else "/NS"
        how = "told by the listing after the .DIR file went back"
    log(f"    the watcher runs vexlin {keyword} {number} ({how})")

    def prepare(label):
        dirs.put("upload")
        listings.put("before")
        if caches:
            caches.put("before")
        return environment(cache)

    samples = run_group(runner, [("direct", [program, keyword, str(number)], None)],
                        direct_rounds, 600, log, cwd=tree, prepare=prepare)
    dirs.put("as made")
    listings.put("before")

    settle = float(WATCH_SETTLE)
    latency = statistics.median(latencies)
    direct = samples["direct"]
    rows.append((f"8. watcher (`--watch --settle {WATCH_SETTLE}`, running vexlin {keyword} "
                 f"{number}): from the rename of area {number}'s .DIR file ({area['files']:,} "
                 f"files, one upload added) to the new listing",
                 f"{latency:.3f} s ({min(latencies):.3f}-{max(latencies):.3f})",
                 f"settle {settle:.1f} s + {keyword} {number} started directly {fmt(direct)}",
                 f"{(latency - settle - direct.median) * 1e3:+.1f} ms beyond the settle and the "
                 f"run; the listing in step after {in_step_after} of {len(latencies)} rounds",
                 "(none)", ""))
    if keyword != "/SYNC":
        notes.append(f"Benchmark 8: the watcher runs vexlin {keyword}, which only adds entries: "
                     f"after the .DIR file went back without the upload, the listing was in step "
                     f"in {back_in_step} of {len(latencies)} rounds.")


# ----------------------------------------------------------------------------- main


# ----------------------------------------------------------------------------- publishing


def publish_benchmarks(args, log):
    """Benchmark 9, a group of its own: vexlin-areas --all-files and --site on the BBS of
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
    log(f"9. publishing: {records}, {args.publish_rounds} rounds")
    log("  cold: no listing, no description cache")
    # The sum of "/A" warms the page cache for all of them; the others' warm-up is a no-op, so
    # that the group runs in about a minute.
    skip = ["true"]
    def cold_state(label):
        if label != "sum /A":
            no_listings()
            no_output()

    cold = run_group(runner, [
        ("sum /A", sum_create, None),
        ("all-files", areas("--all-files", all_files), skip),
        ("site", areas("--site", site), skip),
    ], args.publish_rounds, 600, log, prepare=cold_state)
    base = cold["sum /A"]
    for label, what in (("all-files", "--all-files"), ("site", "--site")):
        r, low, high = ratio(cold[label], base)
        rows.append((f"9. `{what}`, {records}, cold (no listing, no cache), vs the sum of /A",
                     fmt(cold[label]), fmt(base), f"{r:.2f}x ({low:.2f}-{high:.2f})",
                     "<= 1.2x", verdict(r <= 1.2)))

    log("  in step: every listing what /A writes, the cache warm")
    no_listings()
    runner.once(sum_create)
    runner.once(areas("--sync"))
    def warm_state(label):
        if label not in ("sum /A", "sync"):
            no_output()

    warm = run_group(runner, [
        ("sum /A", sum_create, skip),
        ("all-files", areas("--all-files", all_files), skip),
        ("site", areas("--site", site), skip),
        ("sync", areas("--sync"), skip),
        ("sync all-files", areas("--sync", "--all-files", all_files), skip),
        ("sync site", areas("--sync", "--site", site), skip),
    ], args.publish_rounds, 600, log, prepare=warm_state)
    base = warm["sum /A"]
    r, low, high = ratio(warm["sync"], base)
    rows.append((f"9. `--sync` alone, {records}, in step, vs the sum of /A", fmt(warm["sync"]),
                 fmt(base), f"{r:.2f}x ({low:.2f}-{high:.2f})", "(none)", ""))
    for label, what in (("all-files", "--all-files"), ("site", "--site")):
        r, low, high = ratio(warm[label], base)
        rows.append((f"9. `{what}` alone, in step (each area composed again with the cache), "
                     f"vs the sum of /A", fmt(warm[label]), fmt(base),
                     f"{r:.2f}x ({low:.2f}-{high:.2f})", "<= 0.3x", verdict(r <= 0.3)))
        added = [a - b for a, b in zip(warm["sync " + label].seconds, warm["sync"].seconds)]
        extra = statistics.median(added)
        rows.append((f"9. `{what}` after `--sync`, in step (the listings copied): the run "
                     f"beyond `--sync` alone, vs the sum of /A",
                     f"{extra:.3f} s ({min(added):.3f}-{max(added):.3f}); with --sync "
                     f"{fmt(warm['sync ' + label])}", fmt(base),
                     f"{extra / base.median:.2f}x", "<= 0.3x", verdict(extra <= 0.3 * base.median)))
    peak = max(warm["site"].kib) / 1024
    rows.append(("9. peak memory of `--site`, in step", f"{peak:.0f} MiB", "", f"{peak:.0f} MiB",
                 "(none)", ""))
    if saved_cache is None:
        del os.environ["XDG_CACHE_HOME"]
    else:
        os.environ["XDG_CACHE_HOME"] = saved_cache
    return rows


def publish_report(args, rows):
    """The table of benchmark 9, for the results and its own block of the README."""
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
    parser.add_argument("--publish-bbs", help="the BBS of make_publish_bbs.py: benchmark 9")
    parser.add_argument("--publish-rounds", type=int, default=2)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--heavy-rounds", type=int, default=5)
    parser.add_argument("--areas-program", help="vexlin-areas, for benchmarks 8 and 9")
    parser.add_argument("--only", help="the benchmarks to run, by number: 7,8 (9 needs --publish-bbs)")
    parser.add_argument("--results")
    parser.add_argument("--readme")
    args = parser.parse_args()
    groups = set(range(1, 10)) if args.publish_bbs else set(range(1, 9))
    if args.only:
        try:
            groups = {int(word) for word in args.only.split(",") if word.strip()}
        except ValueError:
            parser.error(f"--only takes benchmark numbers separated by commas, not {args.only}")
        if not groups or not groups <= set(range(1, 10)):
            parser.error(f"--only takes benchmark numbers from 1 to 9, not {args.only}")
        if 9 in groups and not args.publish_bbs:
            parser.error("benchmark 9 needs --publish-bbs")
        if 4 in groups:
            groups.add(3)  # the memory figures come from benchmark 3's runs

    def log(text):
        print(text, file=sys.stderr, flush=True)

    if 9 in groups:
        publish = publish_report(args, publish_benchmarks(args, log))
        print(publish)
        if args.readme and os.path.exists(args.readme):
            write_publish_readme(args.readme, publish)
        if args.results:
            results = os.path.join(os.path.dirname(os.path.abspath(args.results)),
                                   "results-publish.md")
            with open(results, "w") as f:
                f.write("# Vexlin benchmark 9: publishing\n\nWritten by `bench/run.sh`.\n\n" +
                        publish)
    if not groups - {9}:
        return
    if not args.areas:
        parser.error("--areas is needed unless only benchmark 9 runs")

    bbs = os.path.abspath(os.path.join(args.areas, "bbs"))
    with open(os.path.join(bbs, "manifest.json")) as f:
        manifest = json.load(f)
    areas = {a["number"]: a for a in manifest["areas"]}
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    # The description cache of every run lies here, never in the user's cache folder.
    os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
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

    def per_archive(sample, count):
        return f"{sample.median / count * 1e3:.3f} ms/archive; {fmt(sample)}"

    if 1 in groups:
        # 1. "/A" on the 10,000-file area against the designs it replaces and the I/O floor.
        area = areas[2]
        files = f"{area['files']:,} files"
        log(f"1. /A on area 2 ({area['files']} files, {len(area['archives'])} archives)")
        group = [("/A", create_command(2), None), ("floor", floor_command(2), None),
                 ("/A, 1 reader", create_command(2), None)]
        tool_of = {"zip": "unzip", "arj": "arj", "lzh": "lhasa"}
        missing = sorted({tool_of[a["kind"]] for a in archives_of(2)}
                         - {t for t in have if have[t]})
        if missing:
            notes.append(f"Benchmark 1 (a) and (b) skipped: {', '.join(missing)} not installed.")
        else:
            archives = archives_of(2)
            shell = spawn_each(runner, scratch, os.path.join(work, "shell-2.list"),
                               [shell_line(a["kind"], os.path.join(bbs, a["path"]))
                                for a in archives])
            direct = spawn_each(runner, scratch, os.path.join(work, "direct-2.list"),
                                ["\t".join(extractor_command(a["kind"],
                                                             os.path.join(bbs, a["path"])))
                                 for a in archives])
            group += [("shell",) + shell, ("direct",) + direct]
        def one_reader(label):
            """The serial run reads one archive after the other; the others use the default."""
            if label != "/A, 1 reader":
                return None
            env = dict(os.environ)
            env["VEXLIN_READERS"] = "1"
            return env

        samples = run_group(runner, group, args.heavy_rounds, 600, log, prepare=one_reader)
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
        value, low, high = ratio(a_sample, samples["/A, 1 reader"])
        rows.append((f"1d. /A, {files}, warm, the default readers vs one reader "
                     f"(VEXLIN_READERS=1)", fmt(a_sample), fmt(samples["/A, 1 reader"]),
                     f"{value:.2f}x ({low:.2f}-{high:.2f})", "<= 1.0x (never slower)",
                     verdict(value <= 1.0)))

    if 2 in groups:
        # 2. Cost per archive, one kind of archive per area, against reading every archive whole
        # and against a reader that seeks to the two places a reader needs. The cost of an archive
        # is what a run on 2,000 archives takes beyond a run on the first 500 of them (the same
        # files), over the 1,500 more: the start, the BBS files and the wait for the listing to
        # reach the disk fall out, on both sides. The ratio of the whole runs is given beside it.
        targets = {"zip": (1.3, 2.0), "lzh": (1.0, 2.0), "arj": (3.0, None)}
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
                return [a - b for a, b in zip(samples[label].seconds,
                                              samples[label + " head"].seconds)]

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
                samples = run_group(runner, [("/A", create_command(number), None),
                                             ("arj e",) + bare], args.heavy_rounds, 600, log)
                value, low, high = ratio(samples["/A"], samples["arj e"])
                rows.append((f"2. /A, {name}, vs a bare `arj e` start per archive (whole runs)",
                             per_archive(samples["/A"], count),
                             per_archive(samples["arj e"], count),
                             f"{value:.3f}x ({low:.3f}-{high:.3f})", "(none)", ""))

    if 3 in groups:
        # The listings of the 1,000- and 50,000-file areas; the 50,000 run is also the memory run,
        # which needs no warm page cache and so runs once. Benchmark 1 leaves the listing of
        # area 2; without it, that listing is written here too.
        log("3. listings of areas 1 and 3" + ("" if 1 in groups else ", and 2"))
        create_runs = {}
        for number in (1, 3) if 1 in groups else (1, 2, 3):
            create_runs[number] = runner.once(create_command(number), timeout=1800)
            log(f"    /A {number}: {create_runs[number][0]:.3f} s, "
                f"{create_runs[number][1]} KiB, exit {create_runs[number][2]}")

        # 3. "/U" on listings of 1,000, 10,000 and 50,000 entries against a crash-safe copy of the
        # listing (written beside it, fsync'ed and renamed over it, as /U replaces it, after a
        # read of the area's .DIR file, which /U must read too) and cp. Every run starts on a
        # settled disk: cp replaces its copy by truncating it, so the file system writes the
        # copy back at its close, and the disk's next flush, in whichever run comes next, would
        # wait for those bytes too (20-30 ms at 50,000 entries).
        def settled(label):
            os.sync()
            return None

        update = {}
        listing_bytes = {}
        for number in (1, 2, 3):
            area = areas[number]
            name = area["upload_name"]
            listing = os.path.join(bbs, "LISTS", f"LIST.{number}")
            listing_bytes[number] = os.path.getsize(listing) if os.path.exists(listing) else 0
            log(f"3. /U {number} {name} (listing {listing_bytes[number]} bytes)")
            copy = os.path.join(scratch, "listing-copy")
            dir_file = os.path.join(bbs, "DATA", f"{area['dir']}.DIR")
            group = [("/U", [program, "/U", str(number), name], None),
                     ("copy", [runner.tools, "copy-sync", listing, copy, dir_file], None),
                     ("cp", ["cp", listing, copy], None)]
            samples = run_group(runner, group, args.rounds, 600, log, prepare=settled)
            update[number] = samples
            value, low, high = ratio(samples["/U"], samples["copy"])
            cp_value = ratio(samples["/U"], samples["cp"])[0]
            last = number == 3
            rows.append((f"3. /U, listing of {area['files']:,} entries "
                         f"({listing_bytes[number] / 1e6:.1f} MB), vs a crash-safe copy of it",
                         fmt(samples["/U"]), f"{fmt(samples['copy'])}; cp {fmt(samples['cp'])}",
                         f"{value:.2f}x the synced copy ({low:.2f}-{high:.2f}); {cp_value:.2f}x cp",
                         "<= 1.2x" if last else "(none)", verdict(value <= 1.2) if last else ""))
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
        rows.append((f"4. peak memory of /A, {areas[3]['files']:,} files",
                     f"{a_kib / mib:.1f} MiB", "",
                     f"{a_kib / mib:.1f} MiB", "< 20 MiB", verdict(a_kib / mib < 20)))
        limit = 20 + 1.5 * listing_bytes[3] / 1024 / 1024
        rows.append((f"4. peak memory of /U, {areas[3]['files']:,} entries",
                     f"{u_kib / mib:.1f} MiB",
                     f"listing {listing_bytes[3] / 1024 / 1024:.1f} MiB",
                     f"{u_kib / mib:.1f} MiB", f"< {limit:.1f} MiB (20 + 1.5 x listing)",
                     verdict(u_kib / mib < limit)))

    if 5 in groups:
        # 5. "/A" on archives stored under lower-case names against the same archives in upper
        # case: the case-blind lookup must not cost a read of the folder per archive.
        upper, lower = areas.get(7), areas.get(8)
        if (upper and lower and upper["archives"]
                and len(lower["archives"]) == len(upper["archives"])):
            count = len(lower["archives"])
            log(f"5. /A on areas 7 and 8 ({count} ZIP archives, upper- and lower-case names)")
            # Area 8 runs with its folder changed long ago and changed just now (an upload has
            # just arrived): the lookup must not read the folder again while it is young.
            lower_folder = os.path.dirname(os.path.join(bbs, lower["archives"][0]["path"]))

            def settled_folder():
                hour_ago = datetime.datetime.now().timestamp() - 3600
                os.utime(lower_folder, (hour_ago, hour_ago))

            def folder_for(label):
                if label == "lower":
                    settled_folder()
                elif label == "lower, just changed":
                    os.utime(lower_folder, None)
                return None

            group = [("upper", create_command(7), None), ("lower", create_command(8), None),
                     ("lower, just changed", create_command(8), None)]
            samples = run_group(runner, group, args.rounds, 600, log, prepare=folder_for)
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

    if 6 in groups:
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
            rows.append((f"6. /A, {count} archives of {sizes[0] / 1e6:.0f}-"
                         f"{sizes[-1] / 1e6:.0f} MB "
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
                             f"({largest[0]['bytes'] / 1e6:.1f}-"
                             f"{largest[-1]['bytes'] / 1e6:.1f} MB) "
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

    if 7 in groups:
        sync_benchmark(runner, program, areas, bbs, work, args.rounds, log, rows, notes)

    if 8 in groups:
        areas_program = args.areas_program and os.path.abspath(args.areas_program)
        if not areas_program or not os.access(areas_program, os.X_OK):
            notes.append("Benchmark 8 skipped: no vexlin-areas program (--areas-program).")
        else:
            watch_benchmark(runner, program, areas_program, areas, bbs, work, args.heavy_rounds,
                            args.rounds, log, rows, notes)

    # Report.
    now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    table = ["| Benchmark | Vexlin: median (min-max) | Baseline: median (min-max) | Figure "
             "(per-round range) | Target | |",
             "|---|---|---|---|---|---|"]
    table += ["| " + " | ".join(row) + " |" for row in rows]
    text = [f"Measured {now} with {args.rounds} rounds ({args.heavy_rounds} for the long "
            f"groups: benchmark 1 and the bare `arj e`, and for the watcher); times in seconds.",
            ""]
    if groups - {9} != set(range(1, 9)):
        text[1:1] = ["", ("Only benchmarks " if len(groups) > 1 else "Only benchmark ") +
                     ", ".join(map(str, sorted(groups))) + "."]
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
