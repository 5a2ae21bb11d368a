"""Builds the zip archives the install tests extract.

usage: make_zip.py KIND OUT [ARG]
  zip64 OUT          nested entries written with zip64 headers
  hostile OUT NAME   a harmless entry followed by one named NAME ("symlink" makes a link entry)
  method OUT         a stored entry whose compression method is marked as one nobody supports
  crc OUT [deflated]  a stored entry with one byte of its data changed after the checksum was taken;
                     "deflated": a deflated entry whose recorded checksum is changed
  huge OUT           one entry whose zip64 header claims 2**60 bytes (no data behind it)
  cancel OUT         a small file, then 4 MiB of random data in one entry, then one more file
  empty OUT          only empty files and folders
  inflate OUT        8 MiB of zeros in one entry whose headers claim 1000 bytes, then one more file
  reordered OUT      stored and deflated entries of 1 to 3 MiB, listed by the directory in the reverse order
                     of their data
  overlap OUT HOW    entries sharing data: "same" 20 entries naming one 4 MiB block, "nested" an
                     entry whose stored data holds a whole second entry
"""
import os
import struct
import sys
import zipfile
import zlib


def zip64(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in [("top.txt", b"top level\n" * 100),
                           ("bin/BKOFF_E.EXE", os.urandom(70000)),
                           ("bin/lib/deep/core.dll", b"\x00\x01" * 5000),
                           ("data/empty.txt", b"")]:
            with z.open(name, "w", force_zip64=True) as f:
                f.write(data)


def hostile(out, name):
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("ok.txt", b"harmless")
        if name == "symlink":
            info = zipfile.ZipInfo("link")
            info.create_system = 3
            info.external_attr = (0o120777 << 16)
            z.writestr(info, b"/etc/passwd")
        else:
            info = zipfile.ZipInfo("placeholder")
            info.filename = name  # set after construction so nothing normalises it
            z.writestr(info, b"escaped")


def patched(out, data, patch, compression=zipfile.ZIP_STORED):
    with zipfile.ZipFile(out, "w", compression) as z:
        z.writestr("first.txt", b"first entry")
        z.writestr("victim.bin", data)
    raw = bytearray(open(out, "rb").read())
    patch(raw)
    open(out, "wb").write(bytes(raw))


def method(out):
    def patch(raw):
        # Method field of the local header (offset 8) and the central header (offset 10) of victim.bin.
        local = raw.find(b"PK\x03\x04", raw.find(b"first entry"))
        raw[local + 8:local + 10] = struct.pack("<H", 97)
        central = raw.find(b"PK\x01\x02", raw.find(b"PK\x01\x02") + 4)
        raw[central + 10:central + 12] = struct.pack("<H", 97)
    patched(out, b"payload " * 1000, patch)


def crc(out, how="stored"):
    data = b"payload " * 1000

    def patch(raw):
        at = raw.find(data)
        raw[at + 500] ^= 0xFF

    def patch_checksum(raw):
        # Checksum field of the local header (offset 14) and the central header (offset 16) of victim.bin.
        local = raw.find(b"PK\x03\x04", 1)
        raw[local + 14] ^= 0xFF
        central = raw.find(b"PK\x01\x02", raw.find(b"PK\x01\x02") + 4)
        raw[central + 16] ^= 0xFF
    if how == "deflated":
        patched(out, data, patch_checksum, zipfile.ZIP_DEFLATED)
    else:
        patched(out, data, patch)


def huge(out):
    name = b"huge.bin"
    size = 2 ** 60
    extra = struct.pack("<HHQQ", 1, 16, size, 0)
    local = struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 45, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF,
                        len(name), len(extra)) + name + extra
    central_extra = struct.pack("<HHQQ", 1, 16, size, 0)
    central = struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 45, 45, 0, 0, 0, 0, 0, 0xFFFFFFFF,
                          0xFFFFFFFF, len(name), len(central_extra), 0, 0, 0, 0, 0) + name + central_extra
    end = struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, 1, 1, len(central), len(local), 0)
    open(out, "wb").write(local + central + end)


def cancel(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("small.txt", b"complete before the cancel\n")
        z.writestr("big.bin", os.urandom(4 << 20))
        z.writestr("after.txt", b"never reached\n")


def empty(out):
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("a/", b"")
        z.writestr("a/none.txt", b"")
        z.writestr("b/c/nothing.dat", b"")


def inflate(out):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("small.txt", b"written before\n")
        z.writestr("big.bin", bytes(8 << 20))
        z.writestr("after.txt", b"never reached\n")
    raw = bytearray(open(out, "rb").read())
    # Uncompressed size of the local header (offset 22) and the central header (offset 24).
    local = raw.find(b"PK\x03\x04", 1)
    raw[local + 22:local + 26] = struct.pack("<I", 1000)
    central = raw.find(b"PK\x01\x02", raw.find(b"PK\x01\x02") + 4)
    raw[central + 24:central + 28] = struct.pack("<I", 1000)
    open(out, "wb").write(bytes(raw))


def reordered(out):
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("first.txt", b"first in the file\n", zipfile.ZIP_DEFLATED)
        z.writestr("stored.bin", os.urandom(1536 << 10), zipfile.ZIP_STORED)
        z.writestr("deflated.bin", os.urandom(2560 << 10), zipfile.ZIP_DEFLATED)
        z.writestr("text.txt", b"some text\n" * 300000, zipfile.ZIP_DEFLATED)
        z.writestr("last.txt", b"last in the file\n", zipfile.ZIP_STORED)
    raw = open(out, "rb").read()
    end = raw.rfind(b"PK\x05\x06")
    count, size, at = struct.unpack("<HII", raw[end + 10:end + 20])
    records, p = [], at
    for _ in range(count):
        name, extra, comment = struct.unpack("<HHH", raw[p + 28:p + 34])
        records.append(raw[p:p + 46 + name + extra + comment])
        p += 46 + name + extra + comment
    open(out, "wb").write(raw[:at] + b"".join(records[::-1]) + raw[at + size:])


def local_header(name, method, crc32, csize, usize):
    return struct.pack("<4sHHHHHIIIHH", b"PK\x03\x04", 20, 0, method, 0, 0x21, crc32, csize, usize,
                       len(name), 0) + name


def central_header(name, method, crc32, csize, usize, offset):
    return struct.pack("<4sHHHHHHIIIHHHHHII", b"PK\x01\x02", 20, 20, 0, method, 0, 0x21, crc32, csize,
                       usize, len(name), 0, 0, 0, 0, 0, offset) + name


def end_record(count, directory, at):
    return struct.pack("<4sHHHHIIH", b"PK\x05\x06", 0, 0, count, count, len(directory), at, 0)


def overlap(out, how):
    if how == "same":
        data = bytes(4 << 20)
        packer = zlib.compressobj(6, zlib.DEFLATED, -15)
        packed = packer.compress(data) + packer.flush()
        crc32 = zlib.crc32(data)
        body = local_header(b"block.bin", 8, crc32, len(packed), len(data)) + packed
        directory = b"".join(central_header(b"copy%02d.bin" % i, 8, crc32, len(packed), len(data), 0)
                             for i in range(20))
        count = 20
    else:
        inner_data = b"inner entry\n"
        inner = local_header(b"inner.txt", 0, zlib.crc32(inner_data), len(inner_data),
                             len(inner_data)) + inner_data
        outer_data = inner + b"outer padding\n"
        body = local_header(b"outer.bin", 0, zlib.crc32(outer_data), len(outer_data),
                            len(outer_data)) + outer_data
        directory = (central_header(b"outer.bin", 0, zlib.crc32(outer_data), len(outer_data),
                                    len(outer_data), 0) +
                     central_header(b"inner.txt", 0, zlib.crc32(inner_data), len(inner_data),
                                    len(inner_data), 30 + len(b"outer.bin")))
        count = 2
    open(out, "wb").write(body + directory + end_record(count, directory, len(body)))


if __name__ == "__main__":
    kind, target = sys.argv[1], sys.argv[2]
    if kind == "hostile":
        hostile(target, sys.argv[3])
    elif kind == "overlap":
        overlap(target, sys.argv[3])
    elif kind == "crc":
        crc(target, *sys.argv[3:])
    else:
        globals()[kind](target)
