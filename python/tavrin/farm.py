"""Renders a long shot in ranges of frames on a Dask cluster.

    python3 -m tavrin.farm [OPTIONS] INPUT OUTPUT

takes tavrin-blur's INPUT, OUTPUT and effect options, cuts the shot into ranges of
--chunk frames and hands one task per range to Dask's distributed scheduler
(--scheduler ADDRESS, or a local cluster of --workers processes). Each task runs
tavrin-blur on its range on whichever worker takes it; input and output live on
storage that every worker sees under the same paths. A range gives exactly the
bytes of the same frames in a full render, so:

- an image sequence is written by the ranges straight under its final names and
  equals a single-machine render byte for byte;
- a video is rendered as one lossless Ut Video segment per range in a job folder
  beside the output (OUTPUT.farm/). An .mkv output is those segments joined by
  copying their packets. Any other video (H.264 .mp4 or .mov, QuickTime
  Animation .mov, ...) is encoded once from the joined lossless frames by
  tavrin-blur itself with "Amount of Blur" 0, which passes the frames through
  unchanged, so the file is what a single machine writes: the same encoder with
  the same settings on the same frames. The output appears under its name only
  when complete.

A run after an interruption renders only the ranges whose frames are missing.
The same is available from Python as `tavrin.farm.render(...)`.
"""

import argparse
import contextlib
import dataclasses
import glob
import importlib.util
import logging
import os
import shutil
import signal
import subprocess
import sys
import time
import uuid
from fractions import Fraction
from typing import List, Optional

from tavrin._farm_job import JOINED_NAME, LIST_NAME, SequenceJob, VideoJob, segments_of
from tavrin._farm_join import (WITHOUT_ALPHA, AudioSource, concat_input, has_audio, segment_rate,
                               write_concat_list, write_video)
from tavrin._farm_progress import FarmProgress
from tavrin._farm_shot import (FarmError, FrameRange, is_video_file_type, open_shot,
                               parse_frame_rate, parse_sequence_pattern, plan_ranges)
from tavrin._farm_task import RangeFailed, run_range

__all__ = ["render", "FarmResult", "FarmError", "find_renderer", "main"]

DEFAULT_CHUNK = 25
# How often a range may lose its worker before the job gives up on it (Dask's
# "allowed-failures"; the local cluster sets it, a remote scheduler has its own).
ALLOWED_WORKER_DEATHS = 3
PROGRAM_NAME = "tavrin-blur"


@dataclasses.dataclass
class FarmResult:
    """What a farm job did."""

    output: str
    frames: int
    ranges: List[FrameRange]
    rendered: List[FrameRange]   # rendered in this run
    reused: List[FrameRange]     # already complete from an interrupted run
    seconds: float
    range_seconds: dict = dataclasses.field(default_factory=dict)  # start -> seconds on its worker


def find_renderer(explicit: Optional[str] = None) -> str:
    """The tavrin-blur program: `explicit`, else $TAVRIN_BLUR, else the one in a build
    tree of this source tree (build*/cli/tavrin-blur, newest first), else the one
    installed beside this package's prefix, else the one on PATH."""
    candidates = []
    if explicit:
        candidates.append(explicit)
    elif os.environ.get("TAVRIN_BLUR"):
        candidates.append(os.environ["TAVRIN_BLUR"])
    else:
        source_root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        builds = glob.glob(os.path.join(source_root, "build*", "cli", PROGRAM_NAME))
        builds += glob.glob(os.path.join(source_root, "build*", "*", "cli", PROGRAM_NAME))
        candidates += sorted(builds, key=os.path.getmtime, reverse=True)
        prefix = os.path.abspath(os.path.join(os.path.dirname(__file__), *[os.pardir] * 4))
        candidates.append(os.path.join(prefix, "bin", PROGRAM_NAME))
        on_path = shutil.which(PROGRAM_NAME)
        if on_path:
            candidates.append(on_path)
    for candidate in candidates:
        if os.path.isfile(candidate) and os.access(candidate, os.X_OK):
            return os.path.abspath(candidate)
    if explicit or os.environ.get("TAVRIN_BLUR"):
        raise FarmError("cannot run %s" % candidates[0], usage=True)
    raise FarmError("cannot find tavrin-blur: build it, put it on PATH or name it with --tavrin-blur",
                    usage=True)


def _check_options(quality, fps, start, count, chunk, workers, retries):
    if quality not in ("high", "low"):
        raise FarmError("--quality: '%s' is not high or low" % quality, usage=True)
    if fps is not None:
        parse_frame_rate(fps)
    for name, value, least in (("--start", start, 0), ("--count", count, 1), ("--chunk", chunk, 1),
                               ("--workers", workers, 1), ("--retries", retries, 0)):
        if value is not None and value < least:
            raise FarmError("%s must be at least %d" % (name, least), usage=True)


def _check_effect_arguments(program, effect):
    """The effect's own rules (the range of "Amount of Blur", which host versions
    are older hosts) are the renderer's: it checks the arguments, and the farm asks
    it before any range starts."""
    try:
        checked = subprocess.run([program] + effect + ["--about"], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise FarmError("cannot run %s: %s" % (program, error), usage=True)
    if checked.returncode != 0:
        message = checked.stderr.decode("utf-8", "replace").strip().splitlines()
        message = message[-1] if message else "refused the effect options"
        message = message.replace(PROGRAM_NAME + ": ", "", 1).replace(" (see --help)", "")
        raise FarmError(message, usage=True)


def _effect_arguments(amount, quality, motion_from, host_version, shared_buffer, fps):
    arguments = [] if amount is None else ["-a", repr(float(amount))]
    arguments += ["-q", quality]
    if motion_from:
        arguments += ["-m", motion_from]
    if host_version is not None:
        arguments += ["--host-version", str(host_version)]
    if shared_buffer:
        arguments.append("--shared-buffer")
    if fps is not None:
        arguments += ["--fps", str(fps)]
    return arguments


def _range_command(program, effect, frames: FrameRange, input_path, target):
    command = [program] + effect + ["--start", str(frames.start)]
    if not frames.open_end:
        command += ["--count", str(frames.count)]
    return command + [input_path, target]


def _file_fingerprint(path):
    status = os.stat(path)
    return {"file": path, "size": status.st_size, "mtime": status.st_mtime_ns}


def _first_read_index(start: int, has_motion_clip: bool) -> int:
    """The first input frame tavrin-blur reads for a run from `start` (it renders the
    frame before a range first, and compares that with the one before it)."""
    first_render = start - 1 if start > 0 else 0
    if has_motion_clip:
        return first_render
    comparison = 1 if first_render == 0 else first_render - 1
    return min(max(0, comparison), first_render)


@contextlib.contextmanager
def _dask_client(scheduler: Optional[str], workers: Optional[int], progress: FarmProgress):
    import dask
    from distributed import Client, LocalCluster
    if scheduler:
        client = Client(scheduler)
        try:
            yield client
        finally:
            client.close()
        return
    count = workers or len(os.sched_getaffinity(0))
    if importlib.util.find_spec("bokeh") is not None:  # Dask's dashboard needs it
        dashboard = ":8787"  # Dask's own choice, another port when it is taken
    else:
        dashboard = ":0"  # only the scheduler's plain HTTP routes, on any free port
    with dask.config.set({"distributed.scheduler.allowed-failures": ALLOWED_WORKER_DEATHS}):
        cluster = LocalCluster(n_workers=count, threads_per_worker=1, processes=True,
                               dashboard_address=dashboard, silence_logs=logging.ERROR)
    try:
        client = Client(cluster)
        try:
            if dashboard != ":0":
                progress.line("dashboard: %s" % client.dashboard_link)
            yield client
        finally:
            client.close()
    finally:
        cluster.close()


def _run_tasks(client, tasks, retries, progress: FarmProgress, result: FarmResult):
    """Runs (range, command, label) tasks, one Dask task each; the first range that
    fails stops the job with its message."""
    from distributed import Event, as_completed
    from distributed.scheduler import KilledWorker
    if not tasks:
        return
    token = uuid.uuid4().hex[:12]
    stop_name = "tavrin-farm-stop-" + token
    stop = Event(stop_name, client=client)
    futures = {}
    for frames, command, label in tasks:
        future = client.submit(run_range, command, label, stop_name, pure=False, retries=retries,
                               key="tavrin-range-%s-%09d" % (token, frames.start))
        futures[future] = (frames, label)
    progress.show()
    try:
        for future in as_completed(list(futures)):
            frames, label = futures[future]
            try:
                report = future.result()
            except RangeFailed as failure:
                raise FarmError(str(failure)) from None
            except KilledWorker:
                raise FarmError("%s: every worker that took it died (more often than the "
                                "scheduler's allowed-failures)" % label) from None
            for note in report["notes"]:
                progress.note(note.replace("tavrin-blur: note: ", "note: "))
            if not frames.count:  # the encode of the joined frames
                progress.line("%s done on %s in %.1f s" % (label, report["worker"], report["seconds"]))
                continue
            result.range_seconds[frames.start] = report["seconds"]
            result.rendered.append(frames)
            progress.range_done(label, frames.count, report["worker"], report["seconds"])
    except BaseException:
        with contextlib.suppress(Exception):
            stop.set()  # running ranges stop their renderers (which remove their temporaries)
        client.cancel(list(futures))
        raise


@dataclasses.dataclass
class _Job:
    """A job as planned: its paths, frames, ranges, renderer options and state."""

    program: str
    input_path: str
    output_path: str
    motion_path: Optional[str]
    output_pattern: Optional[object]
    shot: object
    ranges: List[FrameRange]
    effect: List[str]
    state: object  # SequenceJob or VideoJob

    def range_tasks(self, ranges):
        for frames in ranges:
            target = self.output_path if self.output_pattern else self.state.segment(frames)
            yield frames, _range_command(self.program, self.effect, frames, self.input_path,
                                         target), frames.label()


def _plan_job(input, output, motion_from, effect_options, start, count, chunk, tavrin_blur) -> _Job:
    program = find_renderer(tavrin_blur)
    input_path = os.path.abspath(input)
    output_path = os.path.abspath(output)
    motion_path = os.path.abspath(motion_from) if motion_from else None
    effect = _effect_arguments(motion_from=motion_path, **effect_options)
    _check_effect_arguments(program, effect)
    if input_path == output_path or (os.path.exists(output_path) and os.path.exists(input_path)
                                     and os.path.samefile(input_path, output_path)):
        raise FarmError(output + " would overwrite the input", usage=True)
    output_pattern = parse_sequence_pattern(output_path)
    if output_pattern is None and not is_video_file_type(output_path):
        raise FarmError(output + ": not a video file type that can be written (use .mp4, .mov or"
                        " .mkv, or a pattern such as out/%04d.png)", usage=True)
    shot = open_shot(input_path)
    ranges = plan_ranges(shot, start, count, chunk)
    fingerprint = {
        "input": shot.fingerprint(),
        "motion": _file_fingerprint(motion_path) if motion_path and os.path.isfile(motion_path)
                  else motion_path,
        "effect": effect, "output": output_path,
    }
    if output_pattern is not None:
        os.makedirs(os.path.dirname(output_pattern.file_name(0)) or ".", exist_ok=True)
        state = SequenceJob(output_pattern, shot.first_frame_number, fingerprint)
    else:
        state = VideoJob(output_path, fingerprint)
    return _Job(program, input_path, output_path, motion_path, output_pattern, shot, ranges,
                effect, state)


def render(input, output, *, amount=None, quality="high", motion_from=None, host_version=None,
           shared_buffer=False, fps=None, start=0, count=None, scheduler=None, workers=None,
           chunk=DEFAULT_CHUNK, tavrin_blur=None, retries=0, quiet=True,
           progress_stream=None) -> FarmResult:
    """Renders INPUT into OUTPUT through the effect, in ranges on a Dask cluster, as
    `python3 -m tavrin.farm` does. `scheduler` is a Dask scheduler address; without
    it a local cluster of `workers` processes (default: one per core) runs the job.
    `amount` None is the effect's default "Amount of Blur".
    Returns a FarmResult; raises FarmError with the failing range's message."""
    started = time.monotonic()
    _check_options(quality, fps, start, count, chunk, workers, retries)
    effect_options = {"amount": amount, "quality": quality, "host_version": host_version,
                      "shared_buffer": shared_buffer, "fps": fps}
    job = _plan_job(input, output, motion_from, effect_options, start, count, chunk, tavrin_blur)
    result = FarmResult(job.output_path, sum(r.count for r in job.ranges), job.ranges, [], [], 0.0)
    progress = FarmProgress(result.frames, len(job.ranges), stream=progress_stream, quiet=quiet)
    result.reused = [r for r in job.ranges if job.state.range_done(r)]
    if result.reused:
        progress.already_done(sum(r.count for r in result.reused), len(result.reused))
        progress.line("%d of %d ranges already rendered" % (len(result.reused), len(job.ranges)))
    tasks = list(job.range_tasks(r for r in job.ranges if r not in result.reused))
    needs_encode = job.output_pattern is None and \
        os.path.splitext(job.output_path)[1].lower() != ".mkv"
    try:
        with contextlib.ExitStack() as stack:
            client = None
            if tasks or needs_encode:
                client = stack.enter_context(_dask_client(scheduler, workers, progress))
            _run_tasks(client, tasks, retries, progress, result)
            if job.output_pattern is not None:
                _check_sequence_complete(job.output_pattern, job.shot.first_frame_number,
                                         job.ranges)
            else:
                _finish_video(client, job, count, progress)
        job.state.finish()
    finally:
        progress.clear()
    result.seconds = time.monotonic() - started
    return result


def _check_sequence_complete(pattern, first_frame_number, ranges):
    for frames in ranges:
        for index in range(frames.start, frames.start + frames.count):
            name = pattern.file_name(first_frame_number + index)
            if not os.path.isfile(name):
                raise FarmError("%s: %s was not written" % (frames.label(), name))


def _audio_of(shot, ranges, count, rate) -> Optional[AudioSource]:
    """The input's audio for the job's frames, as a single run copies it: from the
    job's first frame on, and up to its last only when --count bounds the job."""
    if shot.is_sequence or not has_audio(shot.path):
        return None
    start = Fraction(ranges[0].start) / rate
    duration = None if count is None else float(Fraction(count) / rate)
    return AudioSource(shot.path, float(start), duration)


def _finish_video(client, job: _Job, count, progress):
    """Joins the segments: by copying into an .mkv output; for any other output into
    lossless joined frames that tavrin-blur encodes with "Amount of Blur" 0 (which
    shows the input unchanged, so the encoder sees the frames of a single run). The
    audio is copied from the input."""
    ranges, shot, output_path = job.ranges, job.shot, job.output_path
    segments = segments_of(job.state, ranges)
    list_path = job.state.path(LIST_NAME)
    rate = segment_rate(segments[0])
    write_concat_list(list_path, segments, [r.count for r in ranges], rate)
    audio = _audio_of(shot, ranges, count, rate)
    extension = os.path.splitext(output_path)[1]
    if extension.lower() == ".mkv":
        for note in write_video(concat_input(list_path), output_path, audio):
            progress.note("note: " + note)
        progress.line("joined %d segments into %s" % (len(segments), output_path))
        return
    joined = job.state.path(JOINED_NAME)
    if not os.path.isfile(joined):
        # tavrin-blur chooses the codec by whether its input has alpha: the joined
        # frames keep an alpha plane only where the shot's first frame had one.
        has_alpha = shot.first_frame_has_alpha(_first_read_index(ranges[0].start,
                                                                 bool(job.motion_path)))
        write_video(concat_input(list_path), joined, None, None if has_alpha else WITHOUT_ALPHA)
    encoded = output_path if audio is None else job.state.path("encoded" + extension)
    if not os.path.isfile(encoded):
        # One more task, on a worker, like the ranges.
        encode = [(FrameRange(0, 0), [job.program, "-a", "0", "-q", "low", joined, encoded],
                   "encoding " + os.path.basename(output_path))]
        _run_tasks(client, encode, 0, progress, FarmResult(output_path, 0, [], [], [], 0.0))
    if audio is not None:
        for note in write_video(["-i", encoded], output_path, audio, what="add the audio"):
            progress.note("note: " + note)


def _parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python3 -m tavrin.farm",
        description="Renders a video or an image sequence through the Tavrin Motion Blur effect "
                    "in ranges of frames on a Dask cluster.")
    parser.add_argument("input", metavar="INPUT",
                        help="a video file, or an image sequence such as shot/%%04d.png")
    parser.add_argument("output", metavar="OUTPUT",
                        help=".mp4, .mov, .mkv or an image sequence such as out/%%04d.png")
    parser.add_argument("-a", "--amount", type=float,
                        help='"Amount of Blur", as tavrin-blur takes it (default: the effect\'s)')
    parser.add_argument("-q", "--quality", choices=("high", "low"), default="high",
                        help="high or low (default high)")
    parser.add_argument("-m", "--motion-from", metavar="CLIP",
                        help='"Get Motion From Layer": take the motion from another clip')
    parser.add_argument("--host-version", type=int, metavar="N",
                        help="host interface major version (default 13)")
    parser.add_argument("--shared-buffer", action="store_true",
                        help="an older host that hands out one buffer for both check-outs")
    parser.add_argument("--fps", metavar="RATE",
                        help="frame rate of an image-sequence input (default 25)")
    parser.add_argument("--start", type=int, default=0, metavar="N",
                        help="first frame to render (0-based)")
    parser.add_argument("--count", type=int, metavar="N", help="number of frames to render")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a Dask scheduler, e.g. tcp://render01:8786 (default: a local cluster)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--chunk", type=int, default=DEFAULT_CHUNK, metavar="N",
                        help="frames per range (default %d)" % DEFAULT_CHUNK)
    parser.add_argument("--retries", type=int, default=0, metavar="N",
                        help="run a range that fails again up to N times (default 0; a range "
                             "whose worker dies is always run again)")
    parser.add_argument("--tavrin-blur", metavar="PATH",
                        help="the tavrin-blur program (default: $TAVRIN_BLUR, the build tree, PATH)")
    parser.add_argument("--quiet", action="store_true", help="no progress lines and no bar")
    return parser.parse_args(argv)


def _stop_on_terminate(signal_number, frame):
    raise KeyboardInterrupt


def main(argv=None) -> int:
    options = _parse_arguments(argv)
    signal.signal(signal.SIGTERM, _stop_on_terminate)
    try:
        result = render(options.input, options.output, amount=options.amount,
                        quality=options.quality, motion_from=options.motion_from,
                        host_version=options.host_version, shared_buffer=options.shared_buffer,
                        fps=options.fps, start=options.start, count=options.count,
                        scheduler=options.scheduler, workers=options.workers,
                        chunk=options.chunk, tavrin_blur=options.tavrin_blur,
                        retries=options.retries, quiet=options.quiet)
    except FarmError as error:
        sys.stderr.write("tavrin-farm: %s\n" % error)
        return 2 if error.usage else 1
    except KeyboardInterrupt:
        sys.stderr.write("tavrin-farm: interrupted; run the same command again to render what "
                         "is missing\n")
        return 130
    if not options.quiet:
        sys.stderr.write("tavrin-farm: %d frames (%d ranges, %d rendered now) in %.1f s\n"
                         % (result.frames, len(result.ranges), len(result.rendered),
                            result.seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
