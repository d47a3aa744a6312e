"""Frames, PNG and .flo files, and runs of the real tavrin-blur for the module's tests."""

import os
import pathlib
import shutil
import struct
import subprocess
import zlib

import numpy as np
import pytest


def moving_frames(count, height, width, channels=4, step=(3, 1), seed=7):
    """`count` frames of a textured square moving by `step` (x, y) pixels a frame
    over a smooth background; RGBA frames carry an uneven alpha with some fully
    transparent pixels, so that premultiplying matters."""
    rng = np.random.default_rng(seed)
    texture = rng.integers(0, 256, size=(height, width, 3), dtype=np.uint8)
    y, x = np.mgrid[0:height, 0:width]
    background = np.stack([(x * 255) // max(width - 1, 1),
                           (y * 255) // max(height - 1, 1),
                           ((x + y) * 97) % 256], axis=-1).astype(np.uint8)
    side = max(2, min(height, width) // 3)
    frames = []
    for n in range(count):
        frame = background.copy()
        left = (2 + n * step[0]) % max(width - side, 1)
        top = (2 + n * step[1]) % max(height - side, 1)
        frame[top:top + side, left:left + side] = texture[:side, :side]
        if channels == 4:
            alpha = ((x * 7 + y * 13 + n * 5) % 256).astype(np.uint8)
            alpha[(x + y) % 11 == 0] = 0
            alpha[(x * y) % 5 == 1] = 255
            frame = np.concatenate([frame, alpha[..., None]], axis=-1)
        frames.append(np.ascontiguousarray(frame))
    return frames


def write_png(path, frame):
    """An 8-bit RGB or RGBA PNG of `frame`, rows unfiltered."""
    height, width, channels = frame.shape
    colour_type = {3: 2, 4: 6}[channels]
    rows = b"".join(b"\0" + frame[row].tobytes() for row in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    pathlib.Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                                   chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def read_png_rgba(path, height, width):
    """A PNG decoded by FFmpeg into H x W x 4 RGBA (alpha 255 for an RGB file)."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo",
                          "-pix_fmt", "rgba", "-"], check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.uint8).reshape(height, width, 4)


def read_flo(path):
    """A Middlebury .flo file as H x W x 2 float32."""
    data = pathlib.Path(path).read_bytes()
    assert data[:4] == b"PIEH"
    width, height = struct.unpack("<ii", data[4:12])
    return np.frombuffer(data[12:], dtype="<f4").reshape(height, width, 2)


def tavrin_blur_program():
    program = os.environ.get("TAVRIN_BLUR")
    if not program:
        pytest.skip("TAVRIN_BLUR (the built tavrin-blur) is not set")
    return program


def write_sequence(folder, frames):
    folder.mkdir()
    for n, frame in enumerate(frames):
        write_png(folder / f"{n:04d}.png", frame)
    return str(folder / "%04d.png")


def run_tavrin_blur(tmp_path, frames, amount=1.0, quality="high", motion_frames=None,
                    look="classic"):
    """The real program on `frames` written as PNGs: its output frames (RGBA) and
    its --flow-out fields, in frame order."""
    program = tavrin_blur_program()
    work = pathlib.Path(tmp_path) / "tavrin-blur"
    if work.exists():
        shutil.rmtree(work)
    work.mkdir()
    command = [program, "--quiet", "-a", repr(float(amount)), "-q", quality, "--look", look,
               "--flow-out", str(work / "flow" / "%04d.flo")]
    (work / "flow").mkdir()
    if motion_frames is not None:
        command += ["-m", write_sequence(work / "motion", motion_frames)]
    command += [write_sequence(work / "in", frames), str(work / "out" / "%04d.png")]
    (work / "out").mkdir()
    subprocess.run(command, check=True, capture_output=True)
    height, width = frames[0].shape[:2]
    outputs = [read_png_rgba(path, height, width) for path in sorted((work / "out").iterdir())]
    flows = [read_flo(path) for path in sorted((work / "flow").iterdir())]
    assert len(outputs) == len(frames) and len(flows) == len(frames)
    return outputs, flows


def as_rgba(frame):
    """`frame` with alpha 255 added when it is RGB, as tavrin-blur reads it."""
    if frame.shape[2] == 4:
        return frame
    return np.concatenate([frame, np.full(frame.shape[:2] + (1,), 255, np.uint8)], axis=-1)


def first_difference(actual, expected):
    """The first (x, y) where two frames differ, for assertion messages."""
    differing = np.argwhere(np.any(np.atleast_3d(actual != expected), axis=-1))
    if len(differing) == 0:
        return None
    y, x = differing[0]
    return (int(x), int(y))


def assert_same_frame(actual, expected, what):
    assert actual.shape == expected.shape, what
    where = first_difference(actual, expected)
    assert where is None, f"{what}: first difference at (x, y) = {where}"
