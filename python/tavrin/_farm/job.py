"""A job's folder beside its output, and what it keeps there between runs, so
that a run after an interruption renders only the ranges whose frames are
missing.

Every range is rendered into the job folder, never under a final name: a video
as one segment per range (a part of the output's own kind, or a lossless one for
an exact join), an image sequence as its frames under the names they will have.
The job puts them in place itself -- a sequence's frames range by range as each
range is done, a video once it is joined --
each by one rename, so nothing incomplete ever carries a final name. The job
folder is its job's alone: the job holds the output's locks for its whole length
(the frames of a sequence it writes, a whole video), and the folder's name
follows from what the locks cover.

A job is identified by its fingerprint: the input's files (sizes and times), the
motion clip, the program's options, what the program said the run renders and
the output. What a job with another fingerprint left is never reused. (The
program is taken to render the same bytes after a rebuild, as it does.)
"""

import contextlib
import json
import os
import signal
import threading
from typing import Any, Dict, Iterator, List

from tavrin._farm.errors import FarmError, shown_name
from tavrin._farm.ranges import FrameRange

_JOB_FILE = "job.json"
JOINED_NAME = "joined.mkv"
LIST_NAME = "segments.ffconcat"
_STOP_SIGNALS = {signal.SIGINT, signal.SIGTERM}


def _read_json(path: str) -> Any:
    try:
        with open(path, encoding="utf-8") as handle:
            return json.load(handle)
    except (OSError, ValueError):
        return None


def _write_json(path: str, value: Any) -> None:
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8") as handle:
        json.dump(value, handle, sort_keys=True)
    os.replace(partial, path)


def _remove(path: str) -> None:
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def file_fingerprint(path: str) -> Dict[str, Any]:
    status = os.stat(path)
    return {"file": path, "size": status.st_size, "mtime": status.st_mtime_ns}


@contextlib.contextmanager
def stop_signals_deferred() -> Iterator[None]:
    """Holds Ctrl-C and SIGTERM back until the block is done (Python runs signal
    handlers in the main thread only, so elsewhere they cannot arrive in it), so
    that what the block records is true whenever the interruption comes."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    arrived = []
    previous = {number: signal.signal(number, lambda got, frame: arrived.append(got))
                for number in _STOP_SIGNALS}
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler if handler is not None else signal.SIG_DFL)
        if arrived:
            signal.raise_signal(arrived[0])


class JobFolder:
    """The job's own folder with its fingerprint; what it holds is kept for the
    next run when the fingerprint is the same, and cleared otherwise."""

    def __init__(self, folder: str, fingerprint: Dict[str, Any]) -> None:
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        job_file = self.path(_JOB_FILE)
        self.resumable = _read_json(job_file) == fingerprint
        if not self.resumable:
            self._clear()
        _write_json(job_file, fingerprint)

    def path(self, name: str) -> str:
        return os.path.join(self.folder, name)

    def _clear(self) -> None:
        with os.scandir(self.folder) as entries:
            for entry in entries:
                if entry.is_file(follow_symlinks=False) or entry.is_symlink():
                    _remove(entry.path)

    def drop_if_unused(self) -> None:
        """The job ended before any range was kept here: its folder goes, as if
        the job had not started."""
        with os.scandir(self.folder) as entries:
            if any(entry.name != _JOB_FILE for entry in entries):
                return
        self.finish()

    def finish(self) -> None:
        """The job is done: its folder goes."""
        self._clear()
        try:
            os.rmdir(self.folder)
        except FileNotFoundError:
            pass
        except OSError:  # something was put in a folder of its own: leave it
            pass


class SequenceOutput:
    """An image-sequence output. The ranges write the frames into the job folder
    under the names they will have (the same pattern there); each range's frames
    are renamed into place when the range is done."""

    def __init__(self, pattern: str, first_number: int, frames: FrameRange,
                 fingerprint: Dict[str, Any]) -> None:
        """`frames`: every frame of the job, however it is cut into ranges."""
        self.pattern = pattern
        self.first_number = first_number
        first = first_number + frames.start
        last = first_number + frames.last
        # The name carries the frames the job's lock covers; '%' would make the
        # folder part of the ranges' pattern.
        name = ".%s.farm-%d-%d" % (os.path.basename(pattern).replace("%", "#"), first, last)
        self.job = JobFolder(os.path.join(os.path.dirname(pattern % first), name), fingerprint)
        self.range_pattern = self.job.path(os.path.basename(pattern))

    def final_name(self, index: int) -> str:
        return self.pattern % (self.first_number + index)

    def _job_name(self, index: int) -> str:
        return self.range_pattern % (self.first_number + index)

    def target(self, frames: FrameRange) -> str:
        return self.range_pattern

    def range_done(self, frames: FrameRange) -> bool:
        """Every frame of the range complete from an interrupted run of this job,
        in place or still in the job folder."""
        return self.job.resumable and all(
            os.path.isfile(self.final_name(index)) or os.path.isfile(self._job_name(index))
            for index in range(frames.start, frames.start + frames.count))

    def put_in_place(self, frames: FrameRange) -> None:
        for index in range(frames.start, frames.start + frames.count):
            rendered = self._job_name(index)
            if os.path.isfile(rendered):
                os.replace(rendered, self.final_name(index))
            elif not os.path.isfile(self.final_name(index)):
                raise FarmError("%s: %s was not written"
                               % (frames.label(), shown_name(self.final_name(index))))


class VideoOutput:
    """A video output: one segment per range in the job folder (OUTPUT.farm/
    beside the output), a file with `segment_extension` (".mp4", ".mkv"...),
    joined and put in place at the end."""

    def __init__(self, output: str, fingerprint: Dict[str, Any], segment_extension: str) -> None:
        self.output = output
        self.segment_extension = segment_extension
        self.job = JobFolder(output + ".farm", fingerprint)

    def target(self, frames: FrameRange) -> str:
        return self.job.path("range-%09d-%09d%s" % (frames.start, frames.count,
                                                    self.segment_extension))

    def range_done(self, frames: FrameRange) -> bool:
        return self.job.resumable and os.path.isfile(self.target(frames))

    def put_in_place(self, frames: FrameRange) -> None:
        if not os.path.isfile(self.target(frames)):
            raise FarmError("%s: %s was not written"
                            % (frames.label(), shown_name(self.target(frames))))

    def segments(self, ranges: List[FrameRange]) -> List[str]:
        return [self.target(frames) for frames in ranges]
