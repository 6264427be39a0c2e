#!/usr/bin/env python3
"""Generates the large sample BBS that the benchmarks run on.

    bench/make_area.py OUTDIR [--jobs N] [--force] [--scale FACTOR]

OUTDIR/bbs becomes a complete Renegade BBS folder: RENEGADE.DAT, DATA/ with FBASES.DAT,
EXTENDED.DAT and one .DIR file per area, the areas' files under FILES/, and an empty LISTS/.
Everything is drawn from a fixed random seed, so two runs give the same areas (ARJ archives
differ only in the creation time that arj writes into them). OUTDIR/bbs/manifest.json describes
what was made; a folder whose manifest has the current generator version is left as it is,
unless --force is given.

Areas (FBASES.DAT record n is area n):

    1  MIX1K   1,000 mixed files in FILES/MIX1K/
    2  MIX10K  10,000 mixed files in FILES/MIX10K/
    3  MIX50K  50,000 mixed files in FILES/MIX50K/
    4  ZIP2K   2,000 ZIP archives in FILES/ZIP/
    5  LZH2K   2,000 LZH archives in FILES/LZH/
    6  ARJ2K   2,000 ARJ archives in FILES/ARJ/ (only when arj is installed)
    7  ZIP10K  10,000 ZIP archives in FILES/ZIP/ (the first 2,000 are area 4's)
    8  ZIP10KLC the same 10,000 ZIP archives under lower-case names in FILES/ZIPLC/ (hard
               links to area 7's files), named in upper case by the .DIR file as ever
    9  BIG     500 large uploads of 2-8 MB in FILES/BIG/: 80% ZIP, 10% ARJ, 10% LZH
   10  BIGTWIN the same 500 archives without their large member in FILES/BIGTWIN/
   11  ZIP500  the first 500 of area 4's archives (the same files)
   12  LZH500  the first 500 of area 5's archives
   13  ARJ500  the first 500 of area 6's archives (only when arj is installed)

The large member of an area 9 archive is stored (not packed) and holds zeros, and the blocks
of its data are holes in the file (punched after writing, where the file system allows), so
the area takes little disk and little time to make. A reader of the file's bytes reads the
holes as zeros, through the page cache as any data once they are cached; the program never
reads them.

Each area has a folder of its own, since the cost of some tools grows with the number of files
in the archive's folder (arj matches the archive's name as a pattern against its whole folder).
The three mixed areas draw their entries from the same sequence, so the 1,000-file area holds
the first 1,000 entries of the 10,000-file one. A mixed area holds mostly ZIP archives (deflate, 20-200 KB of filler in one to three members
plus a FILE_ID.DIZ of 5-10 lines, first in some archives and last in others, a few without a
FILE_ID.DIZ), some ARJ archives (made with `arj a`), some LZH archives (written here: level 0 and
level 1 headers, stored -lh0- members, since Debian has no LHA packer), plain .TXT and .EXE files
and offline entries whose file is absent. Every record has a stored description; about a third
also have extended lines in EXTENDED.DAT.
"""

import argparse
import json
import multiprocessing
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

GENERATOR_VERSION = 8
SEED = 19940815

DATA_PATH = "DATA\\"
LISTING_PATH = "LISTS\\"

# (area number, .DIR base name, area name, folder under FILES/, kind, number of files)
AREAS = [
    (1, "MIX1K", "Mixed uploads (1,000)", "MIX1K", "mixed", 1000),
    (2, "MIX10K", "Mixed uploads (10,000)", "MIX10K", "mixed", 10000),
    (3, "MIX50K", "Mixed uploads (50,000)", "MIX50K", "mixed", 50000),
    (4, "ZIP2K", "ZIP archives", "ZIP", "zip", 2000),
    (5, "LZH2K", "LZH archives", "LZH", "lzh", 2000),
    (6, "ARJ2K", "ARJ archives", "ARJ", "arj", 2000),
    (7, "ZIP10K", "ZIP archives (10,000)", "ZIP", "zip", 10000),
    (8, "ZIP10KLC", "ZIP archives, lower-case names (10,000)", "ZIPLC", "zip", 10000),
    (9, "BIG", "Large uploads (500)", "BIG", "big", 500),
    (10, "BIGTWIN", "Large uploads without their large member (500)", "BIGTWIN", "big-twin", 500),
    (11, "ZIP500", "ZIP archives, the first 500", "ZIP", "zip", 500),
    (12, "LZH500", "LZH archives, the first 500", "LZH", "lzh", 500),
    (13, "ARJ500", "ARJ archives, the first 500", "ARJ", "arj", 500),
]

# The share of each kind of archive in the area of large uploads, in this order of drawing.
BIG_SHARES = [("zip", 0.8), ("arj", 0.1), ("lzh", 0.1)]
# The size of an archive of large uploads, drawn evenly between these.
BIG_ARCHIVE_BYTES = (2_000_000, 8_000_000)
# The name of its large member, which lies behind the first small member.
BIG_MEMBER_NAME = "GAMEDATA.DAT"

# Folders whose files are another folder's under lower-case names, as files copied from a
# CD-ROM or by Linux tools are: folder -> the folder holding the same files in upper case.
LOWER_CASE_OF = {"ZIPLC": "ZIP"}


def on_disk_name(folder, spec):
    """The name of an entry's file in folder."""
    return spec["file_name"].lower() if folder in LOWER_CASE_OF else spec["file_name"]

# The share of each kind of entry in the mixed area, in this order of drawing.
MIXED_SHARES = [
    ("zip", 0.81),
    ("zip-nodiz", 0.03),
    ("arj", 0.04),
    ("lzh", 0.03),
    ("txt", 0.03),
    ("exe", 0.03),
    ("offline", 0.03),
]

# Deflated filler shrinks to about this share of its size; stored LZH filler is scaled by it so
# that LZH archives have about the size of the ZIP archives.
DEFLATE_RATIO = 0.55

SYLLABLES = ["ka", "lo", "mi", "ne", "ru", "ta", "vi", "so", "pe", "da", "gu", "ri", "zo", "fa",
             "te", "xi", "qua", "ber", "ton", "lis", "mor", "ex", "an", "ul"]
UPLOADERS = ["The Sysop", "Dark Avenger", "Phoenix", "Night Rider", "Zippy", "Captain Modem",
             "Lord Baud", "Silver Surfer", "Ms. Pixel", "Jolly Roger", "Byte Bandit", ""]
MEMBER_NAMES = ["SETUP.EXE", "README.TXT", "PROGRAM.EXE", "DATA.DAT", "MANUAL.DOC",
                "ORDER.FRM", "HISTORY.TXT", "INSTALL.BAT", "GAME.OVL", "VENDOR.DOC"]
TOPICS = ["utility", "game", "door", "text viewer", "file manager", "BBS add-on", "editor",
          "font pack", "demo", "modem tool", "archiver shell", "screen saver"]

POOL_BYTES = 4 << 20


def make_pool(seed):
    """A few MiB of filler: word salad lines with some stretches of random bytes."""
    rng = random.Random(seed)
    words = ["".join(rng.choice(SYLLABLES) for _ in range(rng.randint(1, 4)))
             for _ in range(5000)]
    parts = []
    size = 0
    while size < POOL_BYTES:
        if rng.random() < 0.12:
            part = rng.randbytes(rng.randint(256, 4096))
        else:
            part = (" ".join(rng.choices(words, k=rng.randint(20, 300))) + ".\r\n").encode()
        parts.append(part)
        size += len(part)
    return b"".join(parts), words


def short_string(text, max_chars):
    data = text.encode("cp437")[:max_chars]
    return bytes([len(data)]) + data + bytes(max_chars - len(data))


def padded_name(base, extension):
    return base.ljust(8) + "." + extension.ljust(3)


def entry_rng(area_kind, index):
    # The twin of the area of large uploads draws the same entries.
    return random.Random(f"{SEED}/{area_kind.removesuffix('-twin')}/{index}")


def draw_kind(rng, area_kind):
    shares = {"mixed": MIXED_SHARES, "big": BIG_SHARES, "big-twin": BIG_SHARES}.get(area_kind)
    if shares is None:
        return area_kind
    roll = rng.random()
    total = 0.0
    for kind, share in shares:
        total += share
        if roll < total:
            return kind
    return shares[0][0]


def random_words(rng, words, max_chars):
    text = ""
    while True:
        word = rng.choice(words)
        candidate = (text + " " + word) if text else word.capitalize()
        if len(candidate) > max_chars:
            return text or candidate[:max_chars]
        text = candidate


def entry_spec(area_kind, index, words):
    """Everything about entry index of an area: its record fields and how its file is made."""
    rng = entry_rng(area_kind, index)
    kind = draw_kind(rng, area_kind)
    digits = f"{index:05d}"
    prefix = "".join(rng.choice("ABCDEFGHIJKLMNOPRSTUVWZ") for _ in range(rng.randint(1, 3)))
    base = prefix + digits
    extension = {"zip": "ZIP", "zip-nodiz": "ZIP", "arj": "ARJ", "txt": "TXT", "exe": "EXE",
                 "offline": "ZIP"}.get(kind, "LZH")
    if kind == "lzh" and rng.random() < 0.25:
        extension = "LHA"
    year = rng.randint(1994, 1999)
    month = rng.randint(1, 12)
    day = rng.randint(1, 28)
    roll = rng.random()
    if roll < 0.6:
        points = rng.randint(0, 50)
    elif roll < 0.97:
        points = rng.randint(51, 9999)
    else:
        points = rng.randint(10000, 32767)
    flags = 0
    if kind == "offline":
        flags |= 0x02
    if rng.random() < 0.02:
        flags |= 0x01
    if rng.random() < 0.01:
        flags |= 0x04
    topic = rng.choice(TOPICS)
    description = f"{base.title()} v{rng.randint(1, 9)}.{rng.randint(0, 99):02d} - {topic}"
    description = (description + " " + random_words(rng, words, 60))[:60]
    extended = []
    if rng.random() < 0.35:
        extended = [random_words(rng, words, rng.randint(20, 50))
                    for _ in range(rng.randint(1, 4))]
    diz = None
    if kind in ("zip", "arj", "lzh"):
        lines = [f"{base} v{rng.randint(1, 9)}.{rng.randint(0, 9)} - the {topic}"]
        for _ in range(rng.randint(4, 9)):
            if rng.random() < 0.08:
                lines.append("")
            # Some lines are longer than the 46 characters that a listing keeps.
            lines.append(random_words(rng, words, rng.choice([30, 40, 44, 46, 52, 60])))
        text = "\r\n".join(lines) + "\r\n"
        if rng.random() < 0.05:
            text += "\x1a"
        diz = text.encode("cp437")
    members = []
    if kind in ("zip", "zip-nodiz", "arj", "lzh"):
        total = int(20_000 * (10 ** rng.random()))  # log-uniform from 20 KB to 200 KB
        if kind == "lzh":
            total = int(total * DEFLATE_RATIO)
        count = rng.randint(1, 3)
        names = rng.sample(MEMBER_NAMES, count)
        cuts = sorted(rng.randint(1, total - 1) for _ in range(count - 1))
        sizes = [b - a for a, b in zip([0] + cuts, cuts + [total])]
        for name, size in zip(names, sizes):
            members.append((name, size, rng.randrange(POOL_BYTES - size)))
    big_bytes = 0
    if area_kind in ("big", "big-twin"):
        # The other members take about their packed size: ZIP deflates them, ARJ archives of
        # large uploads store them, and LZH filler is scaled to its packed size already.
        small = sum(size for _, size, _ in members)
        packed = small if kind in ("arj", "lzh") else int(small * DEFLATE_RATIO)
        big_bytes = int(rng.uniform(*BIG_ARCHIVE_BYTES)) - packed
    elif kind in ("txt", "exe"):
        size = int(5_000 * (20 ** rng.random()))
        members.append(("", size, rng.randrange(POOL_BYTES - size)))
    return {
        "index": index,
        "area_kind": area_kind,
        "kind": kind,
        "base": base,
        "extension": extension,
        "stored_name": padded_name(base, extension),
        "file_name": base + "." + extension,
        "date": f"{month:02d}/{day:02d}/{year % 100:02d}",
        "date_tuple": (year, month, day, rng.randint(0, 23), rng.randint(0, 59),
                       rng.randrange(0, 60, 2)),
        "points": points,
        "flags": flags,
        "uploader": rng.choice(UPLOADERS),
        "description": description,
        "extended": extended,
        "diz": diz,
        "diz_first": rng.random() < 0.5,
        "members": members,
        "lzh_level": rng.choice([0, 1]),
        # The large member of an archive of large uploads: its size, 0 in the twin area.
        "big_bytes": big_bytes if area_kind == "big" else 0,
    }


# ----------------------------------------------------------------------------- LZH writer


def _crc16_table():
    table = []
    for n in range(256):
        value = n
        for _ in range(8):
            value = (value >> 1) ^ 0xA001 if value & 1 else value >> 1
        table.append(value)
    return table


CRC16_TABLE = _crc16_table()


def crc16(data):
    """CRC-16 as LHA uses it (reflected polynomial 0xA001, start value 0)."""
    crc = 0
    table = CRC16_TABLE
    for byte in data:
        crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF]
    return crc


def dos_stamp(date_tuple):
    year, month, day, hour, minute, second = date_tuple
    time_word = (hour << 11) | (minute << 5) | (second // 2)
    date_word = ((year - 1980) << 9) | (month << 5) | day
    return time_word | (date_word << 16)


def lzh_member(name, data, date_tuple, level, zeros=0):
    """One stored (-lh0-) member with a level 0 or level 1 header; with zeros, the header of a
    member of that many zero bytes (which the caller writes), and data empty."""
    name_bytes = name.encode("cp437")
    size = zeros or len(data)
    fixed = b"-lh0-" + struct.pack("<IIIBB", size, size, dos_stamp(date_tuple),
                                   0x20, level)
    body = fixed + bytes([len(name_bytes)]) + name_bytes + struct.pack("<H", crc16(data))
    if level == 1:
        # OS identifier MS-DOS, then no extended header; the skip size is the data size.
        body += b"M" + struct.pack("<H", 0)
    checksum = sum(body) & 0xFF
    return bytes([len(body), checksum]) + body + data


# ----------------------------------------------------------------------------- file makers

_pool = None
_words = None


def _init_worker():
    global _pool, _words
    _pool, _words = make_pool(SEED)


def member_list(spec):
    """The archive's members in order: (name, bytes), the large member's bytes as its size."""
    members = [(name, _pool[offset:offset + size]) for name, size, offset in spec["members"]]
    if spec["big_bytes"]:
        members.insert(1, (BIG_MEMBER_NAME, spec["big_bytes"]))
    if spec["diz"] is not None:
        diz = ("FILE_ID.DIZ", spec["diz"])
        members = [diz] + members if spec["diz_first"] else members + [diz]
    return members


_libc = None


def punch_hole(path, offset, size):
    """Makes the whole blocks of path's bytes from offset on, size of them, a hole (they read
    as zeros, as they hold); where the file system cannot, the bytes stay as they are."""
    global _libc
    import ctypes
    if _libc is None:
        _libc = ctypes.CDLL(None, use_errno=True)
        _libc.fallocate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int64, ctypes.c_int64]
    block = 4096
    start = -(-offset // block) * block
    end = (offset + size) // block * block
    if end <= start:
        return
    fd = os.open(path, os.O_RDWR)
    try:
        _libc.fallocate(fd, 0x01 | 0x02, start, end - start)  # KEEP_SIZE | PUNCH_HOLE
    finally:
        os.close(fd)


def zip_member_data(path, name):
    """(offset, size) of the stored bytes of the ZIP member name."""
    with zipfile.ZipFile(path) as archive:
        info = archive.getinfo(name)
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
    name_bytes, extra_bytes = struct.unpack_from("<HH", header, 26)
    return info.header_offset + 30 + name_bytes + extra_bytes, info.compress_size


def arj_member_data(path, name):
    """(offset, size) of the stored bytes of the first ARJ member name, the headers walked by
    their sizes; None when there is none."""
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    first = True
    while at + 4 <= len(data) and data[at:at + 2] == b"\x60\xea":
        size = struct.unpack_from("<H", data, at + 2)[0]
        if size == 0:
            return None
        basic = data[at + 4:at + 4 + size]
        at += 4 + size + 4
        while True:
            extended = struct.unpack_from("<H", data, at)[0]
            at += 2
            if extended == 0:
                break
            at += extended + 4
        if first:
            first = False
            continue
        packed = struct.unpack_from("<I", basic, 12)[0]
        member = basic[basic[0]:].split(b"\0", 1)[0].decode("cp437")
        if member.upper() == name.upper():
            return at, packed
        at += packed
    return None


def write_zip(path, spec):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in member_list(spec):
            info = zipfile.ZipInfo(name, date_time=spec["date_tuple"])
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0
            if name == BIG_MEMBER_NAME:
                # Stored, as a member that packs no further is.
                info.compress_type = zipfile.ZIP_STORED
                data = bytes(data)
            # Level 1 keeps generation fast; the reader's cost does not depend on the level.
            archive.writestr(info, data, compresslevel=1 if name != "FILE_ID.DIZ" else 6)
    if spec["big_bytes"]:
        punch_hole(path, *zip_member_data(path, BIG_MEMBER_NAME))
    return zip_member_data(path, "FILE_ID.DIZ") if spec["diz"] is not None else None


def write_lzh(path, spec):
    diz_at = None
    with open(path, "wb") as out:
        for name, data in member_list(spec):
            if isinstance(data, int):
                # The large member's zeros: their CRC-16 is 0, and skipping them leaves a hole.
                member = lzh_member(name, b"", spec["date_tuple"], spec["lzh_level"], data)
                out.write(member)
                out.seek(data, os.SEEK_CUR)
                continue
            member = lzh_member(name, data, spec["date_tuple"], spec["lzh_level"])
            if name == "FILE_ID.DIZ":
                diz_at = (out.tell() + len(member) - len(data), len(data))
            out.write(member)
        out.write(b"\x00")
    return diz_at


def write_arj(path, spec, scratch):
    names = []
    stamp = _unix_time(spec["date_tuple"])
    for name, data in member_list(spec):
        member = os.path.join(scratch, name)
        with open(member, "wb") as out:
            if isinstance(data, int):
                out.truncate(data)  # the large member's zeros, a hole
            else:
                out.write(data)
        os.utime(member, (stamp, stamp))
        names.append(name)
    # arj keeps a temporary file beside the archive it makes, under a name that other arj
    # processes in the same folder would also pick, so each worker makes its archive in its
    # own folder and moves it into place.
    made = os.path.join(scratch, "OUT.ARJ")
    if os.path.exists(made):
        os.remove(made)
    # -i: no progress display; -y: no questions; -m0 stores, for the archives of large
    # uploads, whose large member would otherwise pack to nothing. Members keep the order given.
    method = ["-m0"] if spec["area_kind"] in ("big", "big-twin") else []
    subprocess.run(["arj", "a", "-y", "-i"] + method + [made] + names, cwd=scratch, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.replace(made, path)
    for name in names:
        os.remove(os.path.join(scratch, name))
    if spec["big_bytes"]:
        punch_hole(path, *arj_member_data(path, BIG_MEMBER_NAME))
    return arj_member_data(path, "FILE_ID.DIZ") if spec["diz"] is not None else None


def _unix_time(date_tuple):
    import calendar
    return calendar.timegm(date_tuple + (0, 0, 0))


def write_plain(path, spec):
    name, size, offset = spec["members"][0]
    data = _pool[offset:offset + size]
    if spec["kind"] == "exe":
        data = b"MZ" + data[2:]
    with open(path, "wb") as out:
        out.write(data)


def make_file(task):
    area_kind, index, folder = task
    spec = entry_spec(area_kind, index, _words)
    kind = spec["kind"]
    if kind == "offline":
        return index, None, 0, None
    path = os.path.join(folder, spec["file_name"])
    diz_at = None
    if kind in ("zip", "zip-nodiz"):
        diz_at = write_zip(path, spec)
    elif kind == "lzh":
        diz_at = write_lzh(path, spec)
    elif kind == "arj":
        scratch = os.path.join(os.path.dirname(folder), f".scratch-{os.getpid()}")
        os.makedirs(scratch, exist_ok=True)
        diz_at = write_arj(path, spec, scratch)
    else:
        write_plain(path, spec)
    return index, spec["file_name"], os.path.getsize(path), diz_at


# ----------------------------------------------------------------------------- BBS records


def renegade_dat():
    record = bytearray(9471)
    record[0:41] = short_string(DATA_PATH, 40)
    record[41:82] = short_string(LISTING_PATH, 40)
    # The archiver path is not used on Linux (the tools are found through PATH); left empty.
    record[328:369] = short_string("", 40)
    return bytes(record)


def fbases_record(name, dir_base, file_path):
    record = bytearray(237)
    record[0:41] = short_string(name, 40)
    record[41:54] = short_string(dir_base, 12)
    record[54:163] = short_string(file_path, 108)
    record[163] = 0  # the .DIR file lies in the data path
    return bytes(record)


def dir_record(spec, extended_number):
    record = bytearray(146)
    record[0:13] = short_string(spec["stored_name"], 12)
    record[13:74] = short_string(spec["description"], 60)
    record[74:76] = struct.pack("<h", spec["points"])
    record[83:120] = short_string(spec["uploader"], 36)
    record[120:129] = short_string(spec["date"], 8)
    record[131:135] = struct.pack("<i", extended_number)
    record[135] = spec["flags"]
    return bytes(record)


def extended_record(lines):
    record = bytearray(204)
    for n, line in enumerate(lines[:4]):
        record[51 * n:51 * n + 51] = short_string(line, 50)
    return bytes(record)


def generate(out_dir, jobs, have_arj, scale):
    final = os.path.join(out_dir, "bbs")
    work = os.path.join(out_dir, "bbs.partial")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "DATA"))
    os.makedirs(os.path.join(work, "LISTS"))
    _, words = make_pool(SEED)
    areas = [(number, dir_base, name, folder, kind, max(1, int(count * scale)))
             for number, dir_base, name, folder, kind, count in AREAS]

    folders = {}
    for number, dir_base, name, folder, kind, count in areas:
        if (kind == "arj" and not have_arj) or folder in LOWER_CASE_OF:
            continue
        key = (folder, kind)
        folders[key] = max(folders.get(key, 0), count)
    tasks = []
    for (folder, kind), count in folders.items():
        host_folder = os.path.join(work, "FILES", folder)
        os.makedirs(host_folder, exist_ok=True)
        tasks += [(kind, index, host_folder) for index in range(count)]
    if not have_arj:
        # No arj: the mixed area's ARJ entries get no file (their description falls back).
        tasks = [t for t in tasks if not (t[0] in ("mixed", "big", "big-twin")
                                          and entry_spec(t[0], t[1], words)["kind"] == "arj")]
    sizes = {}
    diz_places = {}
    done = 0
    with multiprocessing.Pool(jobs, initializer=_init_worker) as pool:
        for task, result in zip(tasks, pool.imap(make_file, tasks, chunksize=16)):
            index, file_name, size, diz_at = result
            if file_name is not None:
                sizes[(os.path.basename(task[2]), index)] = size
                diz_places[(os.path.basename(task[2]), index)] = diz_at
            done += 1
            if done % 5000 == 0 or done == len(tasks):
                print(f"  {done}/{len(tasks)} files", file=sys.stderr, flush=True)
    for entry in os.listdir(os.path.join(work, "FILES")):
        if entry.startswith(".scratch-"):
            shutil.rmtree(os.path.join(work, "FILES", entry))
    for number, dir_base, name, folder, kind, count in areas:
        source = LOWER_CASE_OF.get(folder)
        if source is None:
            continue
        os.makedirs(os.path.join(work, "FILES", folder), exist_ok=True)
        for index in range(count):
            spec = entry_spec(kind, index, words)
            size = sizes.get((source, index))
            if size is None:
                continue
            original = os.path.join(work, "FILES", source, spec["file_name"])
            lowered = os.path.join(work, "FILES", folder, on_disk_name(folder, spec))
            try:
                os.link(original, lowered)
            except OSError:
                shutil.copyfile(original, lowered)
            sizes[(folder, index)] = size
            diz_places[(folder, index)] = diz_places.get((source, index))

    with open(os.path.join(work, "RENEGADE.DAT"), "wb") as out:
        out.write(renegade_dat())
    manifest = {"version": GENERATOR_VERSION, "seed": SEED, "scale": scale, "areas": []}
    extended = bytearray()
    with open(os.path.join(work, "DATA", "FBASES.DAT"), "wb") as fbases:
        for number, dir_base, name, folder, kind, count in areas:
            present = kind != "arj" or have_arj
            file_path = "FILES\\" + folder + "\\"
            fbases.write(fbases_record(name, dir_base, file_path))
            records = bytearray()
            archives = []
            kinds = {}
            upload_name = None
            for index in range(count if present else 0):
                spec = entry_spec(kind, index, words)
                number_ext = -1
                if spec["extended"]:
                    number_ext = len(extended) // 204
                    extended += extended_record(spec["extended"])
                records += dir_record(spec, number_ext)
                kinds[spec["kind"]] = kinds.get(spec["kind"], 0) + 1
                size = sizes.get((folder, index))
                if spec["kind"] in ("zip", "zip-nodiz", "arj", "lzh") and size is not None:
                    # "diz": where the FILE_ID.DIZ's stored bytes lie, [offset, size].
                    archives.append({"path": f"FILES/{folder}/{on_disk_name(folder, spec)}",
                                     "kind": spec["kind"].split("-")[0], "bytes": size,
                                     "diz": diz_places.get((folder, index))})
                if (upload_name is None and index >= count // 2 and spec["kind"] == "zip"
                        and spec["flags"] == 0):
                    upload_name = spec["file_name"]
            with open(os.path.join(work, "DATA", dir_base + ".DIR"), "wb") as out:
                out.write(records)
            manifest["areas"].append({
                "number": number, "dir": dir_base, "name": name, "kind": kind,
                "files": count if present else 0, "present": present, "kinds": kinds,
                "archives": archives, "upload_name": upload_name,
                "archive_bytes": sum(a["bytes"] for a in archives),
            })
    with open(os.path.join(work, "DATA", "EXTENDED.DAT"), "wb") as out:
        out.write(extended)
    with open(os.path.join(work, "manifest.json"), "w") as out:
        json.dump(manifest, out, indent=1)
    shutil.rmtree(final, ignore_errors=True)
    os.rename(work, final)
    return manifest


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--force", action="store_true")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="multiply every area's number of files (for quick trials)")
    args = parser.parse_args()
    args.out_dir = os.path.abspath(args.out_dir)
    have_arj = shutil.which("arj") is not None
    manifest_path = os.path.join(args.out_dir, "bbs", "manifest.json")
    if not args.force and os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
        arj_present = any(a["kind"] == "arj" and a["present"] for a in manifest["areas"])
        if (manifest.get("version") == GENERATOR_VERSION and arj_present == have_arj
                and manifest.get("scale") == args.scale):
            print(f"areas in {args.out_dir}/bbs are up to date", file=sys.stderr)
            return
    if not have_arj:
        print("arj is not installed: no ARJ archives are made (area 6 stays empty)",
              file=sys.stderr)
    print(f"generating the sample BBS in {args.out_dir}/bbs ({args.jobs} jobs)", file=sys.stderr)
    generate(args.out_dir, args.jobs, have_arj, args.scale)


if __name__ == "__main__":
    main()
