"""Progress of a farm job on standard error: one line per finished range and, on a
terminal, an overall bar below the lines."""

import sys
import threading
import time

_BAR_WIDTH = 30


def _clock(seconds: float) -> str:
    seconds = max(0, int(seconds + 0.5))
    hours, rest = divmod(seconds, 3600)
    return ("%d:%02d:%02d" % (hours, rest // 60, rest % 60)) if hours else "%02d:%02d" % divmod(rest, 60)


class FarmProgress:
    def __init__(self, total_frames: int, total_ranges: int, stream=None, quiet=False):
        self.stream = stream if stream is not None else sys.stderr
        self.quiet = quiet
        self.bar = not quiet and hasattr(self.stream, "isatty") and self.stream.isatty()
        self.total_frames = total_frames
        self.total_ranges = total_ranges
        self.frames_done = 0
        self.ranges_done = 0
        self.started = time.monotonic()
        self.frames_at_start = 0
        self.notes_shown = set()
        # Notes also come from the Dask client's own thread (a dropped worker).
        self.lock = threading.RLock()

    def line(self, text: str) -> None:
        if self.quiet:
            return
        with self.lock:
            if self.bar:
                self.stream.write("\r\x1b[K")
            self.stream.write("tavrin-farm: " + text + "\n")
            self._draw()

    def note(self, text: str) -> None:
        """A renderer's note, shown once per job however many ranges give it."""
        with self.lock:
            if text not in self.notes_shown:
                self.notes_shown.add(text)
                self.line(text)

    def already_done(self, frames: int, ranges: int) -> None:
        self.frames_done += frames
        self.ranges_done += ranges
        self.frames_at_start = self.frames_done

    def range_done(self, label: str, frames: int, worker: str, seconds: float) -> None:
        self.frames_done += frames
        self.ranges_done += 1
        self.line("%s done on %s in %.1f s (%d of %d ranges)"
                  % (label, worker, seconds, self.ranges_done, self.total_ranges))

    def show(self) -> None:
        """Draws the bar (on a terminal) before anything has finished."""
        if not self.quiet:
            self._draw()

    def _draw(self) -> None:
        if not self.bar:
            self.stream.flush()
            return
        share = self.frames_done / self.total_frames if self.total_frames else 1.0
        filled = int(share * _BAR_WIDTH)
        elapsed = time.monotonic() - self.started
        rendered = self.frames_done - self.frames_at_start
        left = ""
        if 0 < rendered and self.frames_done < self.total_frames:
            left = "  %s left" % _clock(elapsed / rendered * (self.total_frames - self.frames_done))
        self.stream.write("\r\x1b[K[%s%s] %d/%d frames  %d/%d ranges  %s%s"
                          % ("#" * filled, "-" * (_BAR_WIDTH - filled), self.frames_done,
                             self.total_frames, self.ranges_done, self.total_ranges,
                             _clock(elapsed), left))
        self.stream.flush()

    def clear(self) -> None:
        if self.bar:
            self.stream.write("\r\x1b[K")
            self.stream.flush()
