"""8-bit RGBA PNG files as (width, height, bytes) for the Windows module tests:
written unfiltered, read with every PNG row filter (what stb_image_write uses)."""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
RGBA_8 = (8, 6)  # bit depth, colour type


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def write_png(path, width, height, rgba):
    """Writes `rgba` (width * height * 4 bytes, rows top down) as an RGBA PNG."""
    assert len(rgba) == width * height * 4
    stride = width * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, RGBA_8[0], RGBA_8[1], 0, 0, 0)
    with open(path, "wb") as out:
        out.write(SIGNATURE + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(raw)) +
                  _chunk(b"IEND", b""))


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter(kind, row, previous):
    out = bytearray(row)
    for i in range(len(out)):
        a = out[i - 4] if i >= 4 else 0
        b = previous[i]
        c = previous[i - 4] if i >= 4 else 0
        predictor = (0, a, b, (a + b) // 2, _paeth(a, b, c))[kind]
        out[i] = (out[i] + predictor) & 0xFF
    return out


def read_png(path):
    """(width, height, rgba bytes) of an 8-bit RGBA, non-interlaced PNG."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:8] != SIGNATURE:
        raise ValueError(path + " is not a PNG")
    at, compressed, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour) != RGBA_8 or interlace:
        raise ValueError(path + " is not an 8-bit RGBA PNG")
    raw = zlib.decompress(compressed)
    stride = width * 4
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        previous = _unfilter(raw[start], raw[start + 1:start + 1 + stride], previous)
        rows.append(bytes(previous))
    return width, height, b"".join(rows)
