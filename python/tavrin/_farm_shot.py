"""What a farm job renders: the input's frames, their ranges and the output's kind.

Frame numbering, sequence patterns and the choice of codec follow tavrin-blur, so
that the ranges the farm hands out are exactly the frames a single run would write.
"""

import ctypes
import ctypes.util
import dataclasses
import json
import os
import re
import subprocess
from fractions import Fraction
from typing import List, Optional

_MAX_PATTERN_WIDTH = 18


class FarmError(Exception):
    """A farm job that cannot be done; the message says why."""

    def __init__(self, message, usage=False):
        super().__init__(message)
        self.usage = usage


@dataclasses.dataclass(frozen=True)
class SequencePattern:
    prefix: str
    width: int
    suffix: str

    def file_name(self, number: int) -> str:
        return self.prefix + str(max(number, 0)).zfill(self.width) + self.suffix


def parse_sequence_pattern(text: str) -> Optional[SequencePattern]:
    """A frame-number pattern (one "%d" or "%0Nd", "%%" for a percent sign) as
    tavrin-blur reads it; None for a plain file name."""
    prefix = None
    width = 0
    literal = []
    i = 0
    while i < len(text):
        if text[i] != "%":
            literal.append(text[i])
            i += 1
            continue
        if text[i + 1:i + 2] == "%":
            literal.append("%")
            i += 2
            continue
        match = re.match(r"%(?:0(\d{1,3}))?d", text[i:])
        if prefix is not None or match is None:
            return None
        width = int(match.group(1) or 0)
        if match.group(1) is not None and not 1 <= width <= _MAX_PATTERN_WIDTH:
            return None
        prefix = "".join(literal)
        literal = []
        i += match.end()
    suffix = "".join(literal)
    if prefix is None or "/" in suffix:
        return None
    return SequencePattern(prefix, width, suffix)


def _frame_number_of(pattern: SequencePattern, path: str) -> Optional[int]:
    fixed = len(pattern.prefix) + len(pattern.suffix)
    if len(path) <= fixed or not path.startswith(pattern.prefix) or not path.endswith(pattern.suffix):
        return None
    digits = path[len(pattern.prefix):len(path) - len(pattern.suffix)]
    if not digits.isdigit() or not digits.isascii() or len(digits) > 18:
        return None
    number = int(digits)
    return number if pattern.file_name(number) == path else None


def _sequence_frames(pattern: SequencePattern):
    """(lowest frame number present, frames up to the first gap), or None."""
    slash = pattern.prefix.rfind("/")
    directory = pattern.prefix[:slash + 1] if slash >= 0 else ""
    try:
        names = os.listdir(directory or ".")
    except OSError:
        return None
    numbers = [_frame_number_of(pattern, directory + name) for name in names]
    present = sorted(n for n in numbers if n is not None and os.path.isfile(pattern.file_name(n)))
    if not present:
        return None
    lowest = present[0]
    count = 0
    while os.path.isfile(pattern.file_name(lowest + count)):
        count += 1
    return lowest, count


def _run_probe(arguments: List[str], what: str) -> dict:
    command = ["ffprobe", "-v", "error", "-of", "json"] + arguments
    try:
        done = subprocess.run(command, capture_output=True, text=True, check=False)
    except FileNotFoundError:
        raise FarmError("ffprobe (from FFmpeg) is needed to read " + what) from None
    if done.returncode != 0:
        message = done.stderr.strip().splitlines()
        raise FarmError(what + ": " + (message[-1] if message else "not a video FFmpeg can read"))
    return json.loads(done.stdout or "{}")


def _pixel_format_has_alpha(name: str) -> bool:
    """Whether FFmpeg's pixel format `name` carries alpha (its descriptor's flag)."""
    library = ctypes.util.find_library("avutil")
    if library is not None:
        try:
            avutil = ctypes.CDLL(library)
            avutil.av_get_pix_fmt.restype = ctypes.c_int
            avutil.av_get_pix_fmt.argtypes = [ctypes.c_char_p]
            avutil.av_pix_fmt_desc_get.restype = ctypes.c_void_p
            avutil.av_pix_fmt_desc_get.argtypes = [ctypes.c_int]
            descriptor = avutil.av_pix_fmt_desc_get(avutil.av_get_pix_fmt(name.encode()))
            if descriptor:
                # struct AVPixFmtDescriptor { const char *name; uint8_t nb_components,
                # log2_chroma_w, log2_chroma_h; uint64_t flags; ... }
                flags = ctypes.c_uint64.from_address(descriptor + 16).value
                alpha_flag = 1 << 7  # AV_PIX_FMT_FLAG_ALPHA
                return bool(flags & alpha_flag)
        except (OSError, AttributeError):
            pass
    return re.search(r"(^|[^a-z])(ya|yuva|gbrap|rgba|bgra|argb|abgr|pal8)", name) is not None


def is_video_file_type(path: str) -> bool:
    """Whether FFmpeg writes `path` as a video file, as tavrin-blur decides it: a
    muxer known for the name that is not an image muxer and has a video codec."""
    library = ctypes.util.find_library("avformat")
    if library is None:
        return True  # the renderer will say
    try:
        avformat = ctypes.CDLL(library)
        avformat.av_guess_format.restype = ctypes.c_void_p
        avformat.av_guess_format.argtypes = [ctypes.c_char_p] * 3
        found = avformat.av_guess_format(None, path.encode(), None)
    except (OSError, AttributeError):
        return True
    if not found:
        return False
    # struct AVOutputFormat { const char *name, *long_name, *mime_type, *extensions;
    # enum AVCodecID audio_codec, video_codec; ... }
    name = ctypes.c_char_p.from_address(found).value or b""
    video_codec = ctypes.c_int.from_address(found + 4 * ctypes.sizeof(ctypes.c_void_p) + 4).value
    return name not in (b"image2", b"image2pipe", b"apng", b"gif") and video_codec != 0


@dataclasses.dataclass
class Shot:
    """The input as tavrin-blur sees it."""

    path: str
    frame_count: int
    first_frame_number: int  # the number of frame index 0 (a video's frames count from 0)
    is_sequence: bool
    sequence: Optional[SequencePattern]

    def first_frame_has_alpha(self, index: int) -> bool:
        """Whether the frame at `index` comes in a pixel format with alpha; tavrin-blur
        decides an output's codec by the first frame it reads."""
        if self.is_sequence:
            file_name = self.sequence.file_name(self.first_frame_number + index)
            info = _run_probe(["-show_entries", "stream=pix_fmt", file_name], file_name)
        else:
            info = _run_probe(["-select_streams", "V:0", "-show_entries", "stream=pix_fmt",
                               self.path], self.path)
        streams = info.get("streams") or [{}]
        return _pixel_format_has_alpha(streams[0].get("pix_fmt", ""))

    def fingerprint(self) -> dict:
        """What identifies this input's content for resuming a job."""
        if not self.is_sequence:
            status = os.stat(self.path)
            return {"file": self.path, "size": status.st_size, "mtime": status.st_mtime_ns}
        stamps = []
        for index in range(self.frame_count):
            status = os.stat(self.sequence.file_name(self.first_frame_number + index))
            stamps.append([status.st_size, status.st_mtime_ns])
        return {"pattern": self.path, "first": self.first_frame_number, "frames": stamps}


def open_shot(path: str) -> Shot:
    """Counts the frames of a video file (by decoding it) or of an image sequence
    (from its lowest number present up to the first gap)."""
    pattern = None if os.path.exists(path) else parse_sequence_pattern(path)
    if pattern is not None:
        found = _sequence_frames(pattern)
        if found is None:
            raise FarmError(path + ": no image files match this pattern")
        return Shot(path, found[1], found[0], True, pattern)
    if not os.path.exists(path):
        raise FarmError(path + ": No such file or directory")
    if os.path.isdir(path):
        raise FarmError(path + ": is a directory, not a video")
    info = _run_probe(["-select_streams", "V:0", "-count_frames",
                       "-show_entries", "stream=nb_read_frames", path], path)
    streams = info.get("streams") or []
    if not streams:
        raise FarmError(path + ": has no video stream")
    try:
        count = int(streams[0].get("nb_read_frames", 0))
    except ValueError:
        count = 0
    if count <= 0:
        raise FarmError(path + ": contains no video frames")
    return Shot(path, count, 0, False, None)


@dataclasses.dataclass(frozen=True)
class FrameRange:
    """Frames [start, start + count) of the shot; `open_end`: the range is given to
    tavrin-blur without --count, to the end of the input, as a single run without
    --count renders (and copies the audio to its end)."""

    start: int
    count: int
    open_end: bool = False

    @property
    def last(self) -> int:
        return self.start + self.count - 1

    def label(self) -> str:
        return "frame %d" % self.start if self.count == 1 else "frames %d-%d" % (self.start, self.last)


def plan_ranges(shot: Shot, start: int, count: Optional[int], chunk: int) -> List[FrameRange]:
    """The job's frames cut into ranges of `chunk` frames; the last may be shorter."""
    if start >= shot.frame_count:
        raise FarmError("--start %d is past the end of %s (%d frames)" % (start, shot.path,
                                                                        shot.frame_count))
    end = shot.frame_count if count is None else min(shot.frame_count, start + count)
    ranges = []
    for first in range(start, end, chunk):
        frames = min(chunk, end - first)
        ranges.append(FrameRange(first, frames, open_end=count is None and first + frames == end))
    return ranges


def parse_frame_rate(text: str) -> Fraction:
    """A frame rate as tavrin-blur's --fps takes it (the farm checks it early; the
    renderer reads the same text)."""
    try:
        rate = Fraction(text)
    except (ValueError, ZeroDivisionError):
        raise FarmError("--fps: '%s' is not a frame rate (e.g. 25, 29.97 or 30000/1001)" % text,
                        usage=True) from None
    if rate <= 0 or rate > 1000:
        raise FarmError("--fps: '%s' is not a frame rate (e.g. 25, 29.97 or 30000/1001)" % text,
                        usage=True)
    return rate
