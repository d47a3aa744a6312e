"""A job's frames cut into ranges, one task each."""

import dataclasses
import math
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


# A range costs more than its frames: it renders one frame more than it writes
# (the frame before it, which the effect compares with), starts the program and
# opens and closes its files -- together about two frames' processor time.
RANGE_OVERHEAD_FRAMES = 2
# The share of a range's cost that overhead may take when the farm sizes ranges.
MOST_OVERHEAD_SHARE = 0.05
# The shortest range whose overhead stays within that share.
SHORTEST_SIZED_RANGE = int(math.ceil(RANGE_OVERHEAD_FRAMES / MOST_OVERHEAD_SHARE))


def cluster_chunk(frames: int, slots: int) -> int:
    """Frames per range for a job of `frames` frames on a cluster that runs
    `slots` ranges at once: whole waves of ranges (a multiple of `slots`), as many
    waves as keep every range at least SHORTEST_SIZED_RANGE frames long, so each
    wave keeps every worker busy and no range's overhead passes
    MOST_OVERHEAD_SHARE. A shot too short for one wave of such ranges is cut into
    as many of them as it holds (at least one range)."""
    if frames <= 0:
        return 1
    slots = max(1, slots)
    waves = frames // (slots * SHORTEST_SIZED_RANGE)
    ranges = waves * slots if waves else max(1, frames // SHORTEST_SIZED_RANGE)
    return -(-frames // ranges)
