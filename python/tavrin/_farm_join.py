"""Joins rendered segments into one video with the `ffmpeg` program (its concat
demuxer), copying the packets, and probes what the join needs."""

import os
import subprocess
from fractions import Fraction
from typing import List

from tavrin._farm_shot import FarmError, _run_probe


def segment_rate(path: str) -> Fraction:
    """The frame rate tavrin-blur wrote into a segment."""
    info = _run_probe(["-select_streams", "V:0", "-show_entries", "stream=avg_frame_rate,r_frame_rate",
                       path], path)
    stream = (info.get("streams") or [{}])[0]
    for key in ("avg_frame_rate", "r_frame_rate"):
        try:
            rate = Fraction(stream.get(key, "0/0"))
        except (ValueError, ZeroDivisionError):
            continue
        if rate > 0:
            return rate
    raise FarmError(path + ": gives no frame rate")


def _quoted(path: str) -> str:
    return "'" + path.replace("'", "'\\''") + "'"


def write_concat_list(list_path: str, segments: List[str], frame_counts: List[int],
                      rate: Fraction) -> None:
    """The concat demuxer's list. Each file's duration is its frames' duration, so
    the next file's frames follow at the exact frame time whatever audio runs on."""
    lines = ["ffconcat version 1.0"]
    for segment, frames in zip(segments, frame_counts):
        lines.append("file " + _quoted(segment))
        lines.append("duration %.9f" % float(Fraction(frames) / rate))
    with open(list_path, "w", encoding="utf-8") as handle:
        handle.write("\n".join(lines) + "\n")


def _partial_name(path: str) -> str:
    """A hidden name beside `path` with its extension, so ffmpeg picks its muxer."""
    directory, name = os.path.split(path)
    stem, extension = os.path.splitext(name)
    return os.path.join(directory, ".%s.farm-partial-%d%s" % (stem, os.getpid(), extension))


def join_segments(list_path: str, output: str, drop_alpha: bool = False) -> None:
    """Writes the listed segments into `output`, which appears only when complete.
    The video packets are copied; with `drop_alpha` the lossless Ut Video frames
    are written again as lossless Ut Video without an alpha plane (the frames'
    colours stay exact), for a renderer that chooses its codec by the alpha."""
    partial = _partial_name(output)
    command = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "concat", "-safe", "0",
               "-i", list_path, "-map", "0", "-c", "copy"]
    if drop_alpha:
        command += ["-c:v", "utvideo", "-pred", "median", "-pix_fmt", "gbrp"]
    if os.path.splitext(output)[1].lower() in (".mp4", ".m4v", ".mov"):
        command += ["-movflags", "+faststart"]
    command.append(partial)
    try:
        done = subprocess.run(command, capture_output=True, text=True, check=False)
    except FileNotFoundError:
        raise FarmError("the ffmpeg program is needed to join the segments") from None
    try:
        if done.returncode != 0:
            lines = done.stderr.strip().splitlines()
            raise FarmError("cannot join the segments into %s: %s"
                            % (output, lines[-1] if lines else "ffmpeg failed"))
        os.replace(partial, output)
    finally:
        if os.path.exists(partial):
            os.remove(partial)
