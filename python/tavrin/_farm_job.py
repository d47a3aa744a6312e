"""What a farm job keeps on disk between runs, so that a run after an interruption
renders only the ranges whose frames are missing.

A job is identified by its fingerprint: the input's files (sizes and times), the
motion clip, the effect options and the output. Frames or segments left by a job
with another fingerprint are never reused. (The renderer program is taken to
render the same bytes after a rebuild, as it does.)

- An image-sequence output keeps a small hidden job file beside its frames while
  the job is unfinished; a range is done when every one of its frame files exists
  (tavrin-blur renames each file into place only when it is complete).
- A video output keeps a job folder beside the output (OUTPUT.farm/) holding the
  job file and one segment per finished range; the folder goes once the output
  is in place.
"""

import json
import os
import re
from typing import List

from tavrin._farm_shot import FrameRange, SequencePattern

_JOB_FILE = "job.json"
_SEGMENT_NAME = re.compile(r"^(range-\d{9}-\d{9}\.mkv|encoded\.[^/]*)$")
JOINED_NAME = "joined.mkv"
LIST_NAME = "segments.ffconcat"


def _read_json(path: str):
    try:
        with open(path, encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError):
        return None


def _write_json(path: str, value) -> None:
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8") as handle:
        json.dump(value, handle, sort_keys=True)
    os.replace(partial, path)


def _remove(path: str) -> None:
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


class SequenceJob:
    """Frames written straight under their final names."""

    def __init__(self, pattern: SequencePattern, first_frame_number: int, fingerprint: dict):
        self.pattern = pattern
        self.first_frame_number = first_frame_number
        directory, name = os.path.split(pattern.file_name(0))
        base = re.sub(r"[^A-Za-z0-9._-]", "_", pattern.prefix.rsplit("/", 1)[-1] + "#" + pattern.suffix)
        self.job_file = os.path.join(directory, ".%s.farm-job.json" % base)
        self.resumable = _read_json(self.job_file) == fingerprint
        _write_json(self.job_file, fingerprint)

    def range_done(self, frames: FrameRange) -> bool:
        if not self.resumable:
            return False
        return all(os.path.isfile(self.pattern.file_name(self.first_frame_number + index))
                   for index in range(frames.start, frames.start + frames.count))

    def finish(self) -> None:
        _remove(self.job_file)


class VideoJob:
    """Segments in a job folder beside the output."""

    def __init__(self, output: str, fingerprint: dict):
        self.folder = output + ".farm"
        os.makedirs(self.folder, exist_ok=True)
        job_file = os.path.join(self.folder, _JOB_FILE)
        if _read_json(job_file) != fingerprint:
            self._clear()
        _write_json(job_file, fingerprint)

    def _clear(self) -> None:
        for name in os.listdir(self.folder):
            if _SEGMENT_NAME.match(name) or name in (JOINED_NAME, LIST_NAME, _JOB_FILE):
                _remove(os.path.join(self.folder, name))

    def segment(self, frames: FrameRange) -> str:
        return os.path.join(self.folder, "range-%09d-%09d.mkv" % (frames.start, frames.count))

    def range_done(self, frames: FrameRange) -> bool:
        return os.path.isfile(self.segment(frames))

    def path(self, name: str) -> str:
        return os.path.join(self.folder, name)

    def finish(self) -> None:
        self._clear()
        try:
            os.rmdir(self.folder)
        except OSError:  # something of the user's is in it: leave it
            pass


def segments_of(job: VideoJob, ranges: List[FrameRange]) -> List[str]:
    return [job.segment(frames) for frames in ranges]
