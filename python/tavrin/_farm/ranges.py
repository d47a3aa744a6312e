"""A job's frames cut into ranges, one task each."""

import dataclasses
from typing import List, Optional


@dataclasses.dataclass(frozen=True)
class FrameRange:
    """Frames [start, start + count) of the shot (0-based, as --start counts);
    `open_end`: the range is given to tavrin-blur without --count, to the end of
    the input, as a single run without --count renders (and copies the audio to
    its end)."""

    start: int
    count: int
    open_end: bool = False

    @property
    def last(self) -> int:
        return self.start + self.count - 1

    def label(self) -> str:
        return "frame %d" % self.start if self.count == 1 else "frames %d-%d" % (self.start,
                                                                                self.last)


def plan_ranges(start: int, frames: int, count: Optional[int], chunk: int) -> List[FrameRange]:
    """The job's `frames` frames from `start` cut into ranges of `chunk` frames; the
    last may be shorter. Without `count` the job runs to the end of the input."""
    end = start + frames
    ranges = []
    for first in range(start, end, chunk):
        size = min(chunk, end - first)
        ranges.append(FrameRange(first, size, open_end=count is None and first + size == end))
    return ranges
