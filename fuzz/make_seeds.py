#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets: make_seeds.py OUTPUT_DIR.

Each target gets OUTPUT_DIR/<target>/ with a few small inputs in the layout its source file
describes. Records are built field by field at their byte offsets; archives are made with
zipfile or written out byte by byte (LHA -lh0- and ARJ headers with their checksums).
"""

import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib


def short_string(text, room):
    """A length byte and the characters, padded with zeros to the field's room."""
    data = text.encode("latin-1")
    assert len(data) <= room
    return bytes([len(data)]) + data + bytes(room - len(data))


class Record:
    """A record of fixed size, all zero at first, written at explicit offsets."""

    def __init__(self, size):
        self.data = bytearray(size)

    def put(self, offset, data):
        assert offset + len(data) <= len(self.data)
        self.data[offset:offset + len(data)] = data
        return self

    def text(self, offset, room, value):
        return self.put(offset, short_string(value, room))

    def little(self, offset, value, width, signed=False):
        return self.put(offset, value.to_bytes(width, "little", signed=signed))

    def bytes(self):
        return bytes(self.data)


def system_record(data_path, listing_path="LISTS\\"):
    record = Record(9471)
    record.text(0, 40, data_path)
    record.text(41, 40, listing_path)
    record.text(328, 40, "C:\\ARCS\\")
    return record.bytes()


def area_record(name, dir_base, file_path, flags):
    record = Record(237)
    record.text(0, 40, name)
    record.text(41, 12, dir_base)
    record.text(54, 108, file_path)
    record.put(163, bytes([flags]))
    return record.bytes()


def entry_record(stored_name, description, points, uploader, date, extended, status):
    record = Record(146)
    record.text(0, 12, stored_name)
    record.text(13, 60, description)
    record.little(74, points, 2, signed=True)
    record.text(83, 36, uploader)
    record.text(120, 8, date)
    record.little(131, extended, 4, signed=True)
    record.put(135, bytes([status]))
    return record.bytes()


def extended_record(lines, raw_starts=None):
    record = Record(204)
    for index, line in enumerate(lines):
        record.text(index * 51, 50, line)
    for index, pair in (raw_starts or {}).items():
        record.put(index * 51 + 1, pair)
    return record.bytes()


def records_input(renegade, fbases, dir_file, extended, first_area, second_area):
    header = struct.pack("<HHHHqq", len(renegade), len(fbases), len(dir_file), len(extended),
                         first_area, second_area)
    return header + renegade + fbases + dir_file + extended


def records_seeds():
    fbases = (area_record("Utilities", "UTILS", "FILES\\", 0) +
              area_record("Games", "games", "files/", 4))
    dir_file = (entry_record("FOO     .ZIP", "A fine archive", 10, "Sysop", "06/15/24", 0, 0) +
                entry_record("BAR     .TXT", "Text with extended lines", -5, "User", "13/40/99",
                             1, 0x02) +
                entry_record("BAZ     .ARJ", "No extended", 32767, "Someone", "01/01/80", -1,
                             0x01) +
                entry_record("NUM     .LZH", "Past the end", 0, "X", "12/31/79", 99, 0x04))
    extended = (extended_record(["Line one", "Line two", "", "never shown"]) +
                extended_record(["First", "Second", "x", "y"], {1: b"\x9d\xb3"}))
    seeds = {
        "valid_data_folder": records_input(system_record("DATA\\"), fbases, dir_file, extended,
                                           1, 2),
        "data_in_root": records_input(system_record(""), fbases, dir_file, extended, 2, 1),
        "lower_case_data_path": records_input(system_record("data/"), fbases, dir_file[:200],
                                              extended[:300], 1, 3),
        "short_renegade": records_input(system_record("DATA\\")[:60], fbases[:237],
                                        dir_file, extended, 1, 1),
        "huge_areas": records_input(system_record("DATA\\"), fbases, dir_file, extended,
                                    2**63 - 1, -2**63),
        "negative_area": records_input(system_record(""), fbases, dir_file, extended, -1, 0),
        "missing_dir": records_input(system_record("NOWHERE\\"), fbases, dir_file, extended,
                                     1, 2),
    }
    # Length bytes above their room, in every record type.
    damaged_area = bytearray(area_record("Damaged", "DMG", "FILES\\", 4))
    damaged_area[0] = damaged_area[41] = damaged_area[54] = 0xFF
    damaged_entry = bytearray(entry_record("X", "Y", 1, "Z", "W", 0, 0))
    damaged_entry[0] = damaged_entry[13] = damaged_entry[83] = damaged_entry[120] = 0xFF
    damaged_extended = bytearray(extended_record(["a", "b", "c", "d"]))
    for index in range(4):
        damaged_extended[index * 51] = 0xFF
    damaged_system = bytearray(system_record("DATA\\"))
    damaged_system[41] = damaged_system[328] = 0xFF
    seeds["damaged_lengths"] = records_input(bytes(damaged_system), bytes(damaged_area),
                                             bytes(damaged_entry), bytes(damaged_extended), 1, 1)
    return seeds


def text_lines_seeds():
    return {
        "crlf": b"first\r\nsecond\r\nthird",
        "cr_only": b"a\rb\rc\r",
        "lf_alone": b"one\ntwo\r\n\nthree\n",
        "lf_then_cr": b"one\n\rtwo\n" + b"z" * 300 + b"\nlast",
        "eof_mark": b"before\r\n\x1aafter\r\n",
        "long_line": b"x" * 300 + b"\r\n" + b"y" * 47 + b"\r\n",
        "blank_lines": b"\r\n\r\n\r\r\n\n\r",
        "empty": b"",
    }


def parse_whole_number_seeds():
    texts = ["0", "  42", "-17", "+5", "$FF", "-$1", "$ffffffff", "$100000000", "2147483647",
             "2147483648", "-2147483648", "\t1", "12a", "", "$", "-", "+$", " ", "007",
             "99999999999999999999"]
    return {"number_%02d" % index: text.encode() for index, text in enumerate(texts)}


def stored_name_seeds():
    names = ["foo.zip", "README", "a.b.c.d.txt", "verylongname.zip", "ab", "x.y", "FILE_ID.DIZ",
             "name.tar.gz", ".", "", "abcdefgh.ijk", "\xe9t\xe9.txt"]
    return {"name_%02d" % index: name.encode("latin-1") for index, name in enumerate(names)}


def since_date_input(mode, count, today, since, text):
    if mode & 1:
        head = struct.pack("<Bi", mode, count) + struct.pack("<iii", *today)
    else:
        head = struct.pack("<Bi", mode, count) + bytes(
            [today[0] - 1975, today[1], today[2]])
    if mode & 2:
        head += struct.pack("<iii", *since)
    else:
        head += bytes([since[0] - 1975, since[1], since[2]])
    return head + text


def since_date_seeds():
    return {
        "thirty_days": since_date_input(0, 30, (2024, 6, 15), (2024, 1, 1), b"06/15/24"),
        "four_digit_year": since_date_input(0, 365, (2000, 3, 1), (1999, 12, 31),
                                            b"12/31/1999"),
        "leap_day": since_date_input(0, -1, (2000, 2, 28), (2000, 2, 29), b"02/29/00"),
        "window_edge": since_date_input(0, 1, (1980, 1, 1), (2079, 12, 31), b"01/01/80"),
        "huge_count": since_date_input(3, 2**31 - 1, (2024, 6, 15), (-5, 99, 2**31 - 1),
                                       b"99/99/99"),
        "negative_count": since_date_input(1, -2**31, (2079, 12, 31), (1980, 1, 1),
                                           b" 1/ 2/ 3"),
        "hex_fields": since_date_input(0, 0, (2024, 2, 31), (2024, 2, 31), b"$C/$1F/$A"),
        "short": since_date_input(0, 7, (2024, 6, 15), (2024, 6, 15), b"6/1"),
    }


def reorder_input(names, listing, header="", appended="", header_in_front=False):
    data = bytes([len(names) | (64 if header_in_front else 0)])
    for name in names:
        encoded = name.encode("latin-1")
        data += bytes([len(encoded)]) + encoded
    for text in (header, appended):
        encoded = text.encode("latin-1")
        data += bytes([len(encoded)]) + encoded
    return data + listing.encode("latin-1")


def reorder_entry_line(name, rest, column="     |0B10  "):
    return "|0A" + name + column + "|0C06/15/24  |0D" + rest + "\r\n"


def reorder_seeds():
    header = "|0E  Utilities\r\n|03-----------------------\r\n\r\n"
    more = " " * 31 + "|0DSecond line\r\n"
    uploader = " " * 33 + "|0FU\\L by SYSOP on 06/15/24\r\n"
    entries = (reorder_entry_line("FOO     .ZIP", "First file") + more + uploader +
               reorder_entry_line("BAR     .TXT", "Second file", " |0BUnValid ") +
               reorder_entry_line("OLD     .ZIP", "Not in the .DIR", "|0B12345  ") + more +
               reorder_entry_line("FOO     .ZIP", "A later line of FOO"))
    shaped = ("|0AFOO     .ZIP is new\r\n" + reorder_entry_line("BAR     .TXT", "Featured") +
              more + "|03-----\r\n")
    appended = reorder_entry_line("NEW     .ZIP", "Appended") + uploader
    return {
        "reversed": reorder_input(["BAR     .TXT", "FOO     .ZIP"], entries, header, appended,
                                  True),
        "missing_name": reorder_input(["NEW     .ZIP", "FOO     .ZIP"], entries, header,
                                      appended, True),
        "no_entries": reorder_input(["NONE    .ZIP"], "", header, "", True),
        "duplicate_names": reorder_input(["FOO     .ZIP", "FOO     .ZIP", "BAR     .TXT"],
                                         entries, header, appended, True),
        "short_names": reorder_input(["", "AB", "AB "], "|0A      |0B1  |0C\r\n"
                                     "|0AAB |0BOffLine |0C  |0D\r\n|0AAB|0B-1234  |0Cx\r\n",
                                     header, reorder_entry_line("AB", "new"), True),
        "changed_header": reorder_input(["BAR     .TXT", "FOO     .ZIP", "NEW     .ZIP"],
                                        shaped + entries, header, appended),
        "shaped_header": reorder_input(["BAR     .TXT", "FOO     .ZIP"], entries, shaped,
                                       appended, True),
        "line_feeds": reorder_input(["BAR     .TXT", "FOO     .ZIP"],
                                    (header + entries).replace("\r\n", "\n"), header, appended),
        "eof_mark": reorder_input(["FOO     .ZIP"], entries + "\x1a" + reorder_entry_line(
            "BAR     .TXT", "after the end"), header, appended, True),
    }


DIZ_TEXT = b"Fuzz seed archive\r\nSecond line of the description\r\n\r\nLast line\r\n"


def zip_archive(members, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as archive:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(1996, 5, 4, 12, 0, 0))
            info.compress_type = method
            archive.writestr(info, data)
    return buffer.getvalue()


def crc16(data):
    """The CRC-16 (polynomial 0xA001, reflected) that LHA headers carry for their data."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def lha_member(name, data):
    """A level-0 LHA header for a stored (-lh0-) member, followed by the data."""
    encoded = name.encode("latin-1")
    body = (b"-lh0-" + struct.pack("<II", len(data), len(data)) +
            struct.pack("<HH", 0x6000, 0x2089) +  # DOS time 12:00:00, date 1996-04-09
            bytes([0x20, 0x00]) + bytes([len(encoded)]) + encoded +
            struct.pack("<H", crc16(data)))
    checksum = sum(body) & 0xFF
    return bytes([len(body), checksum]) + body + data


def lha_archive(members):
    return b"".join(lha_member(name, data) for name, data in members) + b"\x00"


def arj_header(name, file_type, packed_size, flags=0, file_crc=0, method=0, original_size=None,
               chapters=(0, 0), extended=b""):
    """An ARJ header: the id, the size, a 30-byte first header, the name, a comment, the
    CRC-32, and the extended header if one is given."""
    first = bytearray(30)
    first[0] = 30  # first header size
    first[1] = 11  # archiver version
    first[2] = 1  # minimum version to extract
    first[3] = 0  # host OS: MS-DOS
    first[4] = flags
    first[5] = method
    first[6] = file_type
    first[12:16] = packed_size.to_bytes(4, "little")
    first[16:20] = (packed_size if original_size is None else original_size).to_bytes(4, "little")
    first[20:24] = file_crc.to_bytes(4, "little")
    first[28], first[29] = chapters
    basic = bytes(first) + name.encode("latin-1") + b"\x00" + b"\x00"
    if extended:
        extended = struct.pack("<H", len(extended)) + extended + struct.pack(
            "<I", zlib.crc32(extended))
    return (b"\x60\xea" + struct.pack("<H", len(basic)) + basic +
            struct.pack("<I", zlib.crc32(basic)) + extended + b"\x00\x00")


def arj_archive(members):
    data = arj_header("SEED.ARJ", 2, 0)  # the main header
    for name, content, flags in members:
        data += arj_header(name, 0, len(content), flags, zlib.crc32(content)) + content
    return data + b"\x60\xea\x00\x00"


def zip_count_ffff(archive):
    """The archive with both counts of its end record (no comment behind it, no ZIP64 records)
    set to 0xFFFF, as an archive of exactly 65,535 members has them."""
    end = len(archive) - 22
    assert archive[end:end + 4] == b"PK\x05\x06"
    return archive[:end + 8] + b"\xff\xff\xff\xff" + archive[end + 12:]


def bytes_in_front(size):
    """Bytes as a self-extractor's code puts them in front of an ARJ archive: noise with ARJ
    ids followed by a size out of range, by a size in range but no such header, and as an end
    marker."""
    fakes = b"\x60\xea\xff\xff" + b"\x60\xea\x1e\x00" + b"\x11" * 40 + b"\x60\xea\x00\x00"
    data = bytearray(b"MZ")
    state = 3
    while len(data) < size:
        if len(data) % 997 == 5:
            data += fakes
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        data.append(state >> 24)
    return bytes(data[:size])


def arj_forged_size():
    """An archive whose FILE_ID.DIZ claims 2 MiB in method 4 but packs one literal 'h'."""
    packed = bits_to_bytes([(0, 1), (ord("h"), 8)])
    return (arj_header("SEED.ARJ", 2, 0) +
            arj_header("FILE_ID.DIZ", 0, len(packed), 0, 0x12345678, method=4,
                       original_size=2 << 20) + packed + b"\x60\xea\x00\x00")


def diz_seeds():
    other = b"Some other member, not the description.\r\n" * 3
    return {
        # The count 0xFFFF without ZIP64 records is the count; the DIZ comes first in it.
        "zip_count_ffff": zip_count_ffff(
            zip_archive([("FILE_ID.DIZ", DIZ_TEXT), ("A.TXT", other)], zipfile.ZIP_STORED)),
        "arj_bytes_in_front": bytes_in_front(3000) + arj_archive(
            [("README.TXT", other, 0), ("FILE_ID.DIZ", DIZ_TEXT, 0)]),
        "arj_forged_size": arj_forged_size(),
        "zip_deflated": zip_archive([("README.TXT", other), ("FILE_ID.DIZ", DIZ_TEXT)]),
        "zip_stored": zip_archive([("file_id.diz", DIZ_TEXT)], zipfile.ZIP_STORED),
        "zip_in_folder": zip_archive([("DOCS/FILE_ID.DIZ", DIZ_TEXT), ("A.TXT", other)]),
        "zip_no_diz": zip_archive([("A.TXT", other)]),
        "zip_cut": zip_archive([("FILE_ID.DIZ", DIZ_TEXT * 4)])[:-30],
        "lha_stored": lha_archive([("README.TXT", other), ("FILE_ID.DIZ", DIZ_TEXT)]),
        "lha_no_diz": lha_archive([("A.TXT", other)]),
        "lha_bad_crc": lha_archive([("FILE_ID.DIZ", DIZ_TEXT)])[:-5] + b"XXXX\x00",
        "arj_stored": arj_archive([("README.TXT", other, 0), ("FILE_ID.DIZ", DIZ_TEXT, 0)]),
        "arj_garbled": arj_archive([("FILE_ID.DIZ", DIZ_TEXT, 0x01)]),
        "arj_no_diz": arj_archive([("A.TXT", other, 0)]),
        "empty": b"",
    }


def bits_to_bytes(fields):
    """The (value, width) fields written from the highest bit of each byte on, the last byte
    filled up with 0 bits."""
    text = "".join(format(value, "0%db" % width) for value, width in fields)
    text += "0" * (-len(text) % 8)
    return bytes(int(text[at:at + 8], 2) for at in range(0, len(text), 8))


def arj_made_archives():
    """Archives that the installed arj makes of a FILE_ID.DIZ and a README, by method; none
    when arj is not installed."""
    arj = shutil.which("arj")
    if arj is None:
        return {}
    archives = {}
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "FILE_ID.DIZ"), "wb") as diz:
            diz.write(DIZ_TEXT * 12 + bytes(range(256)))
        with open(os.path.join(folder, "README.TXT"), "wb") as readme:
            readme.write(b"Some other member, not the description.\r\n" * 40)
        for method in range(5):
            name = os.path.join(folder, "M%d.ARJ" % method)
            subprocess.run([arj, "a", "-y", "-m%d" % method, name, "README.TXT", "FILE_ID.DIZ"],
                           cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=True)
            with open(name, "rb") as archive:
                archives[method] = archive.read()
    return archives


def arj_members(archive):
    """The (method, original size, packed bytes) of each member, walked by the header sizes."""
    members = []
    at = 0
    main = True
    while archive[at:at + 2] == b"\x60\xea":
        size = struct.unpack_from("<H", archive, at + 2)[0]
        if size == 0:
            break
        basic = archive[at + 4:at + 4 + size]
        at += 4 + size + 4
        while struct.unpack_from("<H", archive, at)[0] != 0:
            at += 2 + struct.unpack_from("<H", archive, at)[0] + 4
        at += 2
        if not main:
            packed, original = struct.unpack_from("<II", basic, 12)
            members.append((basic[5], original, archive[at:at + packed]))
            at += packed
        main = False
    return members


def arj_reader_seeds():
    other = b"Some other member, not the description.\r\n" * 3
    main = arj_header("SEED.ARJ", 2, 0)
    chapters = arj_header("SEED.ARJ", 2, 0, chapters=(0, 2))  # the latest chapter is 2
    end = b"\x60\xea\x00\x00"
    diz = arj_header("FILE_ID.DIZ", 0, len(DIZ_TEXT), 0, zlib.crc32(DIZ_TEXT)) + DIZ_TEXT
    seeds = {
        "stored": b"\x00" + main + arj_header("README.TXT", 0, len(other)) + other + diz + end,
        "garbled": b"\x00" + arj_archive([("FILE_ID.DIZ", DIZ_TEXT, 0x01)]),
        "volumes": b"\x40" + arj_archive([("FILE_ID.DIZ", DIZ_TEXT, 0x04)]),
        "extended": b"\x00" + main + arj_header(
            "FILE_ID.DIZ", 0, len(DIZ_TEXT), 0, zlib.crc32(DIZ_TEXT), extended=b"ext") +
        DIZ_TEXT + end,
        "chapters": b"\x00" + chapters + arj_header(
            "FILE_ID.DIZ", 0, 3, 0, zlib.crc32(b"one"), chapters=(1, 1)) + b"one" + arj_header(
            "FILE_ID.DIZ", 0, 3, 0, zlib.crc32(b"two"), chapters=(2, 2)) + b"two" + end,
        # The DIZ claims 2 MiB, past the limit, in a few packed bytes; a stored one claims more
        # than its packed bytes, and another less.
        "forged_size": b"\x00" + arj_forged_size(),
        "stored_claims_more": b"\x40" + main + arj_header(
            "FILE_ID.DIZ", 0, len(DIZ_TEXT), 0, zlib.crc32(DIZ_TEXT),
            original_size=1 << 20) + DIZ_TEXT + end,
        "stored_claims_less": b"\x40" + main + arj_header(
            "FILE_ID.DIZ", 0, len(DIZ_TEXT), 0, zlib.crc32(DIZ_TEXT), original_size=5) +
        DIZ_TEXT + end,
        # A self-extractor's code in front of the main header.
        "bytes_in_front": b"\x00" + bytes_in_front(5000) + main + diz + end,
        "unknown_method": b"\x40" + main + arj_header(
            "FILE_ID.DIZ", 0, 4, method=7, original_size=100) + b"data" + end,
        # Method 4 with no packed bytes: 16 zero bytes from the zero bits.
        "fast_empty": b"\x84\x10\x00\x00",
        # Method 1, a block of 32 codes with a single-symbol code each: 32 times "A".
        "huffman_single": b"\x81\x20\x00\x00" + bits_to_bytes(
            [(32, 16), (0, 5), (3, 5), (0, 9), (ord("A"), 9), (0, 5), (0, 5)]),
        "empty": b"",
    }
    for method, archive in arj_made_archives().items():
        seeds["arj_m%d" % method] = b"\x00" + archive
        seeds["arj_m%d_crcs" % method] = b"\x40" + archive
        for index, (member_method, original, packed) in enumerate(arj_members(archive)):
            seeds["packed_m%d_%d" % (method, index)] = (
                bytes([0x80 | member_method]) + original.to_bytes(3, "little") + packed)
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py OUTPUT_DIR")
    output = sys.argv[1]
    targets = {
        "records": records_seeds(),
        "text_lines": text_lines_seeds(),
        "parse_whole_number": parse_whole_number_seeds(),
        "stored_name": stored_name_seeds(),
        "since_date": since_date_seeds(),
        "reorder": reorder_seeds(),
        "diz": diz_seeds(),
        "arj_reader": arj_reader_seeds(),
    }
    for target, seeds in targets.items():
        folder = os.path.join(output, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as seed:
                seed.write(data)


if __name__ == "__main__":
    main()
