#!/usr/bin/python3
"""Writes the PNG reader fuzzer's seeds that are made rather than taken from an
encoder: image data in empty chunks, a header that promises more rows than its
data could hold, and a small picture whose data is split over several chunks
(one of them empty). Run from anywhere; writes into corpus/png_reader/."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data=b""):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def header(width, height, colour_type):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))


def png(width, height, colour_type, image_chunks):
    return (SIGNATURE + header(width, height, colour_type) +
            b"".join(chunk(b"IDAT", piece) for piece in image_chunks) + chunk(b"IEND"))


def rgb_rows(width, height):
    rows = b""
    for y in range(height):
        rows += bytes([y % 5])  # every filter type
        rows += bytes((x * 7 + y * 13 + c * 61) & 0xFF for x in range(width) for c in range(3))
    return rows


def write(name, data):
    with open(os.path.join(HERE, "corpus", "png_reader", name), "wb") as out:
        out.write(data)


# Two or more empty image chunks and nothing else.
write("rgb-empty-idats.png", png(4, 3, 2, [b"", b"", b""]))
# 16384 x 16384 RGBA promised by a file of 57 bytes (one empty image chunk), and
# by one whose image chunk holds the first row's compressed bytes only.
write("rgba-promise-57-bytes.png", png(16384, 16384, 6, [b""]))
write("rgba-promise-one-row.png", png(16384, 16384, 6, [zlib.compress(bytes(1 + 16384 * 4), 9)]))
# A whole picture in chunks of uneven sizes, an empty one among them.
stream = zlib.compress(rgb_rows(7, 5), 9)
pieces = [stream[:3], b"", stream[3:20], stream[20:21], stream[21:]]
write("rgb-split-idat-with-empty.png", png(7, 5, 2, pieces))
