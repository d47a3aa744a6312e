"""Joins rendered segments into one video with the `ffmpeg` program (its concat
demuxer), copying the packets, and probes what the join needs."""

import concurrent.futures
import dataclasses
import json
import os
import subprocess
from fractions import Fraction
from typing import Any, Dict, List, Optional

from tavrin._farm.errors import FarmError, shown_name


def _probe(path: str, entries: str) -> dict:
    """ffprobe's JSON about the first video stream of a segment the job made."""
    command = ["ffprobe", "-v", "error", "-of", "json", "-select_streams", "V:0",
               "-show_entries", entries, path]
    try:
        done = subprocess.run(command, capture_output=True, text=True, check=False)
    except FileNotFoundError:
        raise FarmError("ffprobe (from FFmpeg) is needed to join the segments") from None
    if done.returncode != 0:
        lines = done.stderr.strip().splitlines()
        raise FarmError(shown_name(path) + ": " + (lines[-1] if lines else "cannot be read"))
    return json.loads(done.stdout or "{}")


def video_start(path: str) -> float:
    """When a segment's video begins (a muxer may shift it to make room for audio
    that starts earlier)."""
    info = _probe(path, "stream=start_time")
    try:
        return float((info.get("streams") or [{}])[0].get("start_time", 0.0))
    except ValueError:
        return 0.0


def _quoted(path: str) -> str:
    return "'" + path.replace("'", "'\\''") + "'"


_PROBES_AT_ONCE = 8


def _microseconds(seconds: Fraction) -> int:
    return round(seconds * 1000000)


def _seconds_text(microseconds: int) -> str:
    """Microseconds as the concat demuxer reads times, exactly."""
    return "%d.%06d" % divmod(microseconds, 1000000)


class SegmentStarts:
    """The video start of each segment (video_start), probed as soon as the
    segment is handed in -- while the job's other ranges still render -- by
    several ffprobe at once: each takes about 60 ms, which would otherwise all
    fall in the join, a part of the job that no worker shares."""

    def __init__(self) -> None:
        self._probes = concurrent.futures.ThreadPoolExecutor(max_workers=_PROBES_AT_ONCE)
        self._started: Dict[str, "concurrent.futures.Future[float]"] = {}

    def probe(self, segment: str) -> None:
        if segment not in self._started:
            self._started[segment] = self._probes.submit(video_start, segment)

    def starts(self, segments: List[str]) -> List[float]:
        for segment in segments:
            self.probe(segment)
        return [self._started[segment].result() for segment in segments]

    def close(self) -> None:
        self._probes.shutdown(wait=True, cancel_futures=True)

    def __enter__(self) -> "SegmentStarts":
        return self

    def __exit__(self, *exception: Any) -> None:
        self.close()


def write_concat_list(list_path: str, segments: List[str], frame_counts: List[int],
                      rate: Fraction, starts: List[float]) -> None:
    """The concat demuxer's list, from the segments' video `starts`
    (SegmentStarts). Each file's video is taken from its first frame
    for its frames' duration, so the next file's frames follow at the exact frame
    time however the muxer placed the file's audio. The demuxer adds up the
    durations in whole microseconds: each is the step between the rounded times
    of its file's first frame and the next file's, so the sum never drifts from
    the frame times (at 30000/1001 fps a frame lasts 33366.67 microseconds)."""
    lines = ["ffconcat version 1.0"]
    frames_before = 0
    for segment, frames, start in zip(segments, frame_counts, starts):
        begins = _microseconds(Fraction(frames_before) / rate)
        ends = _microseconds(Fraction(frames_before + frames) / rate)
        frames_before += frames
        lines.append("file " + _quoted(segment))
        lines.append("inpoint %.6f" % start)
        lines.append("duration " + _seconds_text(ends - begins))
    with open(list_path, "w", encoding="utf-8") as handle:
        handle.write("\n".join(lines) + "\n")


@dataclasses.dataclass
class AudioSource:
    """The input's audio streams for the job's frames: the packets from `start`
    seconds on (before `start` + `duration` when that is given), timed from
    `start`, as a single run of tavrin-blur copies them."""

    path: str
    start: float = 0.0
    duration: Optional[float] = None

    def arguments(self, video_inputs: List[str], video_output: List[str]) -> List[str]:
        """ffmpeg arguments with the audio as the second input. The video is moved
        to `start` and the output cut there, so the audio packets are chosen by
        their own times, none decoded and none before `start`."""
        arguments = (["-itsoffset", "%.6f" % self.start] if self.start > 0 else []) + video_inputs
        arguments += ["-i", self.path, "-map", "0:v", "-map", "1:a?"] + video_output
        if self.start > 0:
            arguments += ["-ss", "%.6f" % self.start]
        if self.duration is not None:
            arguments += ["-t", "%.6f" % self.duration]
        return arguments


def _partial_name(path: str) -> str:
    """A hidden name beside `path` with its extension, so ffmpeg picks its muxer."""
    directory, name = os.path.split(path)
    stem, extension = os.path.splitext(name)
    return os.path.join(directory, ".%s.farm-partial-%d%s" % (stem, os.getpid(), extension))


def _run_ffmpeg(arguments: List[str], output: str, what: str) -> Optional[str]:
    """Runs ffmpeg writing a temporary beside `output`, renamed into place when
    complete. Returns ffmpeg's message when it failed."""
    partial = _partial_name(output)
    command = ["ffmpeg", "-nostdin", "-v", "error", "-y"] + arguments
    if os.path.splitext(output)[1].lower() in (".mp4", ".m4v", ".mov"):
        command += ["-movflags", "+faststart"]
    try:
        done = subprocess.run(command + [partial], capture_output=True, text=True, check=False)
    except FileNotFoundError:
        raise FarmError("the ffmpeg program is needed to " + what) from None
    try:
        if done.returncode != 0:
            lines = done.stderr.strip().splitlines()
            return lines[-1] if lines else "ffmpeg failed"
        os.replace(partial, output)
        return None
    finally:
        if os.path.exists(partial):
            os.remove(partial)


def write_video(video_inputs: List[str], output: str, audio: Optional[AudioSource] = None,
                what: str = "join the segments") -> List[str]:
    """Writes the video of `video_inputs` (ffmpeg input arguments), its packets
    copied, with the audio of `audio` copied, into `output`, which appears only
    when complete. Returns notes."""
    video_output = ["-c", "copy"]
    note = None
    if audio is not None:
        failure = _run_ffmpeg(audio.arguments(video_inputs, video_output), output, what)
        if failure is None:
            return []
        note = "the audio of %s was left out of %s (%s)" % (
            shown_name(audio.path), shown_name(output), failure)
    failure = _run_ffmpeg(video_inputs + ["-map", "0:v"] + video_output, output, what)
    if failure is not None:
        raise FarmError("cannot %s into %s: %s" % (what, shown_name(output), failure))
    return [note] if note else []


def concat_input(list_path: str) -> List[str]:
    return ["-f", "concat", "-safe", "0", "-i", list_path]

