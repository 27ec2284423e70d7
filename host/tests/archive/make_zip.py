#!/usr/bin/env python3
"""Writes zip archives that common tools do not: entries compressed by the
xz and zstd command-line tools (methods 95 and 93), and archives with
deliberate faults for the reader's tests.

usage: make_zip.py OUT.zip SPEC...
  each SPEC is NAME=SOURCE_FILE[:OPTION,...] with options
    xz | zstd | stored | deflate  how the bytes are compressed (default deflate)
    crc=bad                       a wrong CRC-32 in both headers
    size=+N / size=-N             the declared uncompressed size off by N
    cut=N                         the compressed data cut short by N bytes
    descriptor                    sizes and CRC in a data descriptor only
    symlink                       Unix symbolic-link attributes
    encrypted                     the "encrypted" flag bit set
    method=N                      the method number written as N
"""
import struct
import subprocess
import sys
import zlib


def compress(kind, data):
    if kind == "stored":
        return 0, data
    if kind == "deflate":
        c = zlib.compressobj(6, zlib.DEFLATED, -15)
        return 8, c.compress(data) + c.flush()
    if kind == "xz":
        return 95, subprocess.run(["xz", "--format=xz", "-c"], input=data, capture_output=True, check=True).stdout
    if kind == "zstd":
        return 93, subprocess.run(["zstd", "-q", "-c"], input=data, capture_output=True, check=True).stdout
    raise SystemExit("unknown kind " + kind)


def main():
    out_path, specs = sys.argv[1], sys.argv[2:]
    out = bytearray()
    central = bytearray()
    count = 0
    for spec in specs:
        name, _, rest = spec.partition("=")
        source, _, opts = rest.partition(":")
        options = [o for o in opts.split(",") if o]
        data = open(source, "rb").read() if source else b""
        kind = next((o for o in options if o in ("xz", "zstd", "stored", "deflate")), "deflate")
        method, packed = compress(kind, data)
        crc = zlib.crc32(data)
        size = len(data)
        flags = 0
        attrs = (0o100644 << 16)
        for o in options:
            if o == "crc=bad":
                crc ^= 0xFFFF
            elif o.startswith("size="):
                size += int(o[5:])
            elif o.startswith("cut="):
                packed = packed[: len(packed) - int(o[4:])]
            elif o == "descriptor":
                flags |= 8
            elif o == "symlink":
                attrs = (0o120777 << 16)
            elif o == "encrypted":
                flags |= 1
            elif o.startswith("method="):
                method = int(o[7:])
        raw = name.encode()
        offset = len(out)
        local_crc, local_c, local_u = (0, 0, 0) if flags & 8 else (crc, len(packed), size)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0x21, local_crc, local_c, local_u, len(raw), 0)
        out += raw + packed
        if flags & 8:
            out += struct.pack("<IIII", 0x08074B50, crc, len(packed), size)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 20, 20, flags, method, 0, 0x21,
                               crc, len(packed), size, len(raw), 0, 0, 0, 0, attrs, offset)
        central += raw
        count += 1
    start = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), start, 0)
    open(out_path, "wb").write(out)


main()
