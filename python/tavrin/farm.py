"""Renders a long shot in ranges of frames on a Dask cluster.

    python3 -m tavrin.farm [OPTIONS] INPUT OUTPUT

takes tavrin-blur's INPUT, OUTPUT and effect options, cuts the shot into ranges
(of --chunk frames, by default sized to the workers the cluster has: whole waves
of ranges long enough that their overhead stays small) and hands one task per
range to Dask's distributed scheduler (--scheduler ADDRESS, or a local cluster of
--workers processes). Each task runs
tavrin-blur on its range on whichever worker takes it; input and output live on
storage that every worker sees under the same paths. What the job renders -- its
frames, their numbers, the kind of output, alpha, the rate -- the farm asks
tavrin-blur (`tavrin-blur --describe`), which also checks the options. A range
gives exactly the bytes of the same frames in a full render, so:

- an image sequence equals a single-machine render byte for byte;
- a video is rendered as one part per range, each written by tavrin-blur with
  the single run's encoder and settings (so it starts with a key frame), and the
  parts are joined by copying their packets, the input's audio copied beside
  them. An .mkv output (lossless) has the single run's frames exactly; a lossy
  one (H.264 .mp4 or .mov...) the single run's frames within the codec's loss,
  with a key frame at every range's start. With join="exact" (--join exact) a
  lossy video is rendered as lossless segments instead, joined by copying and
  encoded once by tavrin-blur itself with "Amount of Blur" 0, which passes the
  frames through unchanged, so the file is what a single machine writes.

The ranges write into the job's own folder beside the output, and the job puts
their frames in place (a sequence range by range, a video when complete); while
it runs it holds the output's locks as a tavrin-blur run does, so a second job or
a run on the same output is refused. A run after an interruption renders only
the ranges whose frames are missing. The same is available from Python as
`tavrin.farm.render(...)`.
"""

import argparse
import asyncio
import contextlib
import dataclasses
import os
import signal
import sys
import time
from typing import Any, Dict, List, Optional, Sequence, TextIO, Tuple, Union

from tavrin._farm.cluster import (Placement, Task, check_scheduler_address, dask_client,
                                  lost_scheduler, quiet_dask_logs, run_tasks, task_slots)
from tavrin._farm.errors import FarmError, shown_name
from tavrin._farm.job import (JOINED_NAME, LIST_NAME, SequenceOutput, VideoOutput,
                              file_fingerprint, stop_signals_deferred)
from tavrin._farm.join import (AudioSource, SegmentStarts, concat_input, write_concat_list,
                              write_video)
from tavrin._farm.program import (PROGRAM_NAME, PROGRAM_OPTIONS, Description, OutputHold,
                                  describe, find_program, program_arguments, program_version,
                                  range_arguments)
from tavrin._farm.progress import FarmProgress
from tavrin._farm.ranges import FrameRange, cluster_chunk, plan_ranges
from tavrin._farm.roster import WorkerRoster
from tavrin._farm.workers import (admit_newcomers, check_workers, reachable_workers,
                                  uncollected_named)

__all__ = ["render", "FarmResult", "FarmError", "FrameRange", "find_renderer", "main",
           "DEFAULT_CHUNK"]

# The chunk by default: None, sized to the cluster (ranges.cluster_chunk).
DEFAULT_CHUNK = None
# How a video's ranges are joined: "copy", parts of the output's own kind joined by
# copying their packets; "exact", lossless segments encoded once into the single
# run's bytes.
JOIN_MODES = ("copy", "exact")
DEFAULT_JOIN = "copy"
PathLike = Union[str, "os.PathLike[str]"]


@dataclasses.dataclass
class FarmResult:
    """What a farm job did."""

    output: str
    frames: int
    ranges: List[FrameRange]
    rendered: List[FrameRange]   # rendered in this run
    reused: List[FrameRange]     # already complete from an interrupted run
    seconds: float
    range_seconds: Dict[int, float] = dataclasses.field(default_factory=dict)  # start -> seconds
    # A stop (Ctrl-C, SIGTERM) came after the output was complete: the job still
    # succeeded and tidied its folder.
    interrupted_when_complete: bool = False


def find_renderer(explicit: Optional[str] = None) -> str:
    """The tavrin-blur program: `explicit`, else $TAVRIN_BLUR, else the one of the
    build tree or install this package lies in, else the one on PATH. Raises
    FarmError when there is none."""
    return find_program(explicit)


def _check_farm_options(chunk: Optional[int], workers: Optional[int], retries: int,
                        join: str) -> None:
    """The farm's own options; the program's are checked by the program."""
    for name, value, least in (("--chunk", chunk, 1), ("--workers", workers, 1),
                               ("--retries", retries, 0)):
        if value is not None and value < least:
            raise FarmError("%s must be at least %d" % (name, least), usage=True)
    if join not in JOIN_MODES:
        raise FarmError("--join must be %s" % " or ".join(JOIN_MODES), usage=True)


def _input_fingerprint(path: str, description: Description, start: int) -> Dict[str, Any]:
    """What identifies the input's content for resuming a job: the file, or the
    sequence files the job reads (from the two before its first frame, which the
    first range compares with)."""
    if description.input_kind != "sequence":
        return file_fingerprint(path)
    stamps = []
    for index in range(max(0, start - 2), start + description.frames):
        name = path % (description.first_number + index)
        if os.path.isfile(name):
            status = os.stat(name)
            stamps.append([index, status.st_size, status.st_mtime_ns])
    return {"pattern": path, "frames": stamps}


@dataclasses.dataclass
class _Job:
    """A job as planned: the program, its options, what it renders, the ranges, the
    output's state in the job folder and the lock on the output."""

    program: str
    input_path: str
    output_path: str
    options: List[str]   # tavrin-blur's options for every range
    segment_options: List[str]  # and the options of a video's segments
    start: int
    count: Optional[int]
    description: Description
    ranges: Optional[List[FrameRange]]  # None: sized to the cluster once it is known
    output: Union[SequenceOutput, VideoOutput]
    hold: OutputHold
    encode_once: bool = False  # a video's lossless segments are encoded once (--join exact)
    complete: bool = False  # the output is in place

    def plan(self, chunk: int) -> None:
        self.ranges = plan_ranges(self.start, self.description.frames, self.count, chunk)

    def range_task(self, frames: FrameRange) -> Task:
        command = [self.program] + self.options + self.segment_options
        command += range_arguments(frames.start, None if frames.open_end else frames.count)
        return frames, command + [self.input_path, self.output.target(frames)], frames.label()


def _plan_job(input: PathLike, output: PathLike, values: Dict[str, Any], start: int,
              count: Optional[int], chunk: Optional[int], join: str,
              tavrin_blur: Optional[str]) -> _Job:
    program = find_program(tavrin_blur)
    input_path = os.path.abspath(os.fspath(input))
    output_path = os.path.abspath(os.fspath(output))
    options = program_arguments(values)
    run = options + range_arguments(start, count) + [input_path, output_path]
    description = describe(program, run)
    extension = os.path.splitext(output_path)[1]
    # Only a lossy video has an exact join of its own: an .mkv's parts are lossless.
    encode_once = join == "exact" and description.output_kind == "video" and \
        not _is_mkv(output_path)
    hold = OutputHold(program, run)
    try:
        motion = values.get("motion_from")
        motion_path = os.path.abspath(motion) if motion else None
        fingerprint = {
            "input": _input_fingerprint(input_path, description, start),
            "motion": file_fingerprint(motion_path) if motion_path and os.path.isfile(motion_path)
                      else motion_path,
            "options": options, "start": start, "count": count, "output": output_path,
            "description": {key: str(value) for key, value
                            in dataclasses.asdict(description).items()},
            "encode_once": encode_once,
        }
        if description.output_kind == "sequence":
            state = SequenceOutput(output_path, description.first_number,
                                   FrameRange(start, description.frames), fingerprint)
        else:
            # An exact join's segments are lossless, without an alpha plane where
            # the frames have none (the one encode then sees the single run's frames).
            state = VideoOutput(output_path, fingerprint, ".mkv" if encode_once else extension)
    except BaseException:
        hold.release()
        raise
    job = _Job(program, input_path, output_path, options,
               ["--opaque-lossless"] if encode_once else [], start, count, description, None,
               state, hold, encode_once)
    if chunk is not None:
        job.plan(chunk)
    return job


def render(input: PathLike, output: PathLike, *, amount: Optional[float] = None,
           quality: Optional[str] = None, look: Optional[str] = None, linear: bool = False,
           motion_from: Optional[PathLike] = None,
           motion_in: Optional[PathLike] = None, motion_channels: Optional[str] = None,
           motion_scale: Optional[float] = None,
           host_version: Optional[int] = None, shared_buffer: bool = False,
           fps: Optional[str] = None, start: int = 0, count: Optional[int] = None,
           scheduler: Optional[str] = None, workers: Optional[int] = None,
           chunk: Optional[int] = DEFAULT_CHUNK, join: str = DEFAULT_JOIN,
           tavrin_blur: Optional[str] = None, retries: int = 0,
           quiet: bool = True, progress_stream: Optional[TextIO] = None) -> FarmResult:
    """Renders INPUT into OUTPUT through the effect, in ranges on a Dask cluster, as
    `python3 -m tavrin.farm` does. The effect options are tavrin-blur's (None: the
    program's default). `scheduler` is a Dask scheduler address; without it a
    local cluster of `workers` processes (default: one per core) runs the job.
    `chunk`: frames per range (None: sized to the cluster's workers). `join`:
    "copy" or "exact" (see JOIN_MODES). Returns a FarmResult; raises FarmError
    with the failing range's message, or the program's for options it refuses."""
    started = time.monotonic()
    _check_farm_options(chunk, workers, retries, join)
    check_scheduler_address(scheduler)
    values = {"amount": amount, "quality": quality, "look": look, "linear": linear,
              "motion_from": os.fspath(motion_from) if motion_from is not None else None,
              "motion_in": os.fspath(motion_in) if motion_in is not None else None,
              "motion_channels": motion_channels, "motion_scale": motion_scale,
              "host_version": host_version, "shared_buffer": shared_buffer, "fps": fps}
    job = _plan_job(input, output, values, start, count, chunk, join, tavrin_blur)
    result = FarmResult(job.output_path, job.description.frames, job.ranges or [], [], [], 0.0)
    progress = FarmProgress(result.frames, len(result.ranges), stream=progress_stream,
                            quiet=quiet)
    try:
        try:
            _run_job(job, scheduler, workers, retries, progress, result)
        except KeyboardInterrupt:
            if not job.complete:
                _drop_folder_unless_kept(job, result)
                raise
            result.interrupted_when_complete = True
        except BaseException:
            _drop_folder_unless_kept(job, result)
            raise
        with stop_signals_deferred():
            job.output.job.finish()
    finally:
        progress.clear()
        job.hold.release()
    result.seconds = time.monotonic() - started
    return result


def _drop_folder_unless_kept(job: _Job, result: FarmResult) -> None:
    """A job that ends before any range was done leaves no folder behind."""
    if not result.rendered and not result.reused:
        with contextlib.suppress(OSError):
            job.output.job.drop_if_unused()


def _size_ranges_to_cluster(job: _Job, client: Any, progress: FarmProgress,
                            result: FarmResult) -> None:
    slots = task_slots(client)
    job.plan(cluster_chunk(job.description.frames, slots))
    result.ranges = job.ranges
    progress.total_ranges = len(job.ranges)
    progress.line("%d ranges of up to %d frames for %d workers"
                  % (len(job.ranges), job.ranges[0].count, slots))


def _reuse_finished_ranges(job: _Job, progress: FarmProgress, result: FarmResult) -> None:
    result.reused = [frames for frames in job.ranges if job.output.range_done(frames)]
    with stop_signals_deferred():
        for frames in result.reused:
            job.output.put_in_place(frames)  # a sequence's frames still in the job folder
        _note_if_complete(job, result)
    if result.reused:
        progress.already_done(sum(r.count for r in result.reused), len(result.reused))
        progress.line("%d of %d ranges already rendered" % (len(result.reused), len(job.ranges)))


def _run_job(job: _Job, scheduler: Optional[str], workers: Optional[int], retries: int,
             progress: FarmProgress, result: FarmResult) -> None:
    is_video = isinstance(job.output, VideoOutput)

    def range_done(frames: FrameRange, report: dict) -> None:
        with stop_signals_deferred():
            job.output.put_in_place(frames)
            result.rendered.append(frames)
            _note_if_complete(job, result)
        if starts is not None:
            starts.probe(job.output.target(frames))
        result.range_seconds[frames.start] = report["seconds"]
        progress.range_done(frames.label(), frames.count, report["worker"], report["seconds"])

    with contextlib.ExitStack() as stack:
        starts = stack.enter_context(SegmentStarts()) if is_video else None
        client = None
        if job.ranges is None:
            client = stack.enter_context(dask_client(scheduler, workers, progress))
            _size_ranges_to_cluster(job, client, progress, result)
        _reuse_finished_ranges(job, progress, result)
        tasks = [job.range_task(frames) for frames in job.ranges if frames not in result.reused]
        if client is None and (tasks or job.encode_once):
            client = stack.enter_context(dask_client(scheduler, workers, progress))
        placement = Placement()
        if client is not None:
            placement = _prepare_workers(client, job, scheduler is not None, progress)
            if scheduler is not None:
                try:
                    stack.enter_context(uncollected_named(client, progress))
                except (OSError, asyncio.TimeoutError):
                    if client.status == "running":
                        raise
                    raise lost_scheduler(client) from None
        run_tasks(client, tasks, retries, progress, range_done, placement)
        final = _finish_video(client, job, progress, placement, starts) if is_video else None
        if not job.hold.holding():
            raise FarmError("the lock on %s was lost (its holder ended); run the same command "
                            "again" % shown_name(job.output_path))
        with stop_signals_deferred():
            if final is not None:
                os.replace(final, job.output_path)
            job.complete = True
    if is_video:
        progress.line("wrote %s" % job.output_path)


def _prepare_workers(client: Any, job: _Job, remote: bool, progress: FarmProgress) -> Placement:
    """Before the first range: the workers of a remote cluster the scheduler
    cannot reach back are named and left out, and every worker is checked to run
    the client's version of tavrin-blur (a remote cluster's workers their own)
    and to be able to write to the job folder. A remote cluster's ranges go to
    the workers that passed, and to those that join later and pass the same
    checks (the roster)."""
    version = program_version(job.program)
    folder = job.output.job.folder
    try:
        if not remote:
            check_workers(client, job.program, version, False, folder, None, progress)
            return Placement(own_program=False, version=version)
        present = list(client.scheduler_info()["workers"])
        admitted = reachable_workers(client, progress) or present
        check_workers(client, job.program, version, True, folder, admitted, progress)
        roster = WorkerRoster(client, admitted, set(present) | set(admitted),
                              lambda newcomers: admit_newcomers(
                                  client, newcomers, job.program, version, folder, progress))
    except (OSError, asyncio.TimeoutError):
        if client.status == "running":
            raise
        raise lost_scheduler(client) from None
    return Placement(own_program=True, version=version, roster=roster)


def _note_if_complete(job: _Job, result: FarmResult) -> None:
    """A sequence is complete once every range's frames are in place."""
    if isinstance(job.output, SequenceOutput) and \
            len(result.rendered) + len(result.reused) == len(job.ranges):
        job.complete = True


def _is_mkv(path: str) -> bool:
    return os.path.splitext(path)[1].lower() == ".mkv"


def _audio_of(job: _Job) -> Optional[AudioSource]:
    """The input's audio for the job's frames, as a single run copies it: from the
    job's first frame on, and up to its last only when --count bounds the job."""
    if not job.description.audio:
        return None
    rate = job.description.rate
    duration = None if job.count is None else float(job.count / rate)
    return AudioSource(job.input_path, float(job.ranges[0].start / rate), duration)


def _finish_video(client: Any, job: _Job, progress: FarmProgress, placement: Placement,
                  starts: SegmentStarts) -> str:
    """Joins the segments in the job folder by copying their packets and returns
    the finished file there: the parts themselves, or, for an exact join, the
    lossless frames that tavrin-blur encodes with "Amount of Blur" 0 (which shows
    the input unchanged, so the encoder sees the frames of a single run). The
    audio is copied from the input."""
    output = job.output
    segments = output.segments(job.ranges)
    list_path = output.job.path(LIST_NAME)
    write_concat_list(list_path, segments, [r.count for r in job.ranges], job.description.rate,
                      starts.starts(segments))
    audio = _audio_of(job)
    extension = os.path.splitext(job.output_path)[1]
    final = output.job.path("final" + extension)
    if not job.encode_once:
        for note in write_video(concat_input(list_path), final, audio):
            progress.note("note: " + note)
        progress.line("joined %d segments" % len(segments))
        return final
    joined = output.job.path(JOINED_NAME)
    if not os.path.isfile(joined):
        # tavrin-blur chooses the codec by whether its input has alpha: the
        # segments have an alpha plane only where the job's frames have alpha.
        write_video(concat_input(list_path), joined, None)
    encoded = output.job.path("encoded" + extension)
    if not os.path.isfile(encoded):
        # One more task, on a worker, like the ranges.
        encode = [(FrameRange(0, 0), [job.program, "-a", "0", "-q", "low", joined, encoded],
                   "encoding " + os.path.basename(job.output_path))]
        run_tasks(client, encode, 0, progress, lambda frames, report: progress.line(
            "encoded on %s in %.1f s" % (report["worker"], report["seconds"])), placement)
    if audio is None:
        return encoded
    for note in write_video(["-i", encoded], final, audio, what="add the audio"):
        progress.note("note: " + note)
    return final


def _add_program_options(parser: argparse.ArgumentParser) -> None:
    for option in PROGRAM_OPTIONS:
        names = [option.short, option.flag] if option.short else [option.flag]
        if option.metavar is None:
            parser.add_argument(*names, dest=option.keyword, action="store_true",
                                help=option.help)
        else:
            parser.add_argument(*names, dest=option.keyword, metavar=option.metavar,
                                help=option.help)


def _parse_arguments(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python3 -m tavrin.farm",
        description="Renders a video or an image sequence through the Tavrin Motion Blur effect "
                    "in ranges of frames on a Dask cluster.")
    parser.add_argument("input", metavar="INPUT",
                        help="a video file, or an image sequence such as shot/%%04d.png")
    parser.add_argument("output", metavar="OUTPUT",
                        help=".mp4, .mov, .mkv or an image sequence such as out/%%04d.png")
    _add_program_options(parser)
    parser.add_argument("--start", type=int, default=0, metavar="N",
                        help="first frame to render (0-based)")
    parser.add_argument("--count", type=int, metavar="N", help="number of frames to render")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a Dask scheduler, e.g. tcp://render01:8786 (default: a local cluster)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--chunk", type=int, default=DEFAULT_CHUNK, metavar="N",
                        help="frames per range (default: sized to the cluster's workers)")
    parser.add_argument("--join", default=DEFAULT_JOIN, metavar="|".join(JOIN_MODES),
                        help="a video's ranges: copy (default: parts encoded on the workers, "
                             "joined by copying) or exact (the single run's bytes: lossless "
                             "segments encoded once)")
    parser.add_argument("--retries", type=int, default=0, metavar="N",
                        help="run a range that fails again up to N times (default 0; a range "
                             "whose worker dies is always run again)")
    parser.add_argument("--tavrin-blur", metavar="PATH",
                        help="the tavrin-blur program (default: $TAVRIN_BLUR, the build tree or "
                             "install of this package, PATH)")
    overwrite = parser.add_mutually_exclusive_group()
    overwrite.add_argument("-y", "--overwrite", action="store_true",
                           help="replace an OUTPUT video that exists (the default without a "
                                "terminal, as tavrin-blur's)")
    overwrite.add_argument("-n", "--no-overwrite", action="store_true",
                           help="never replace an OUTPUT video that exists: exit 1")
    parser.add_argument("--quiet", action="store_true", help="no progress lines and no bar")
    parser.add_argument("--version", action="store_true",
                        help="print the version of the farm and of its tavrin-blur, and exit")
    if argv is None:
        argv = sys.argv[1:]
    if "--version" in argv:
        options, _ = parser.parse_known_args(["-", "-"] + [a for a in argv if a != "--version"])
        options.version = True
        return options
    return parser.parse_args(argv)


def _print_version(tavrin_blur: Optional[str]) -> None:
    program = find_program(tavrin_blur)
    told = program_version(program)
    version = told[len(PROGRAM_NAME) + 1:] if told.startswith(PROGRAM_NAME + " ") else told
    print("tavrin-farm %s (%s at %s)" % (version, PROGRAM_NAME, program))


def _stream_or_overwrite_refusal(options: argparse.Namespace) -> Optional[Tuple[str, int]]:
    """A farm splits files into ranges: a pipe ("-") cannot be, and -n keeps an
    OUTPUT video that exists (a sequence's frames are the job's to resume)."""
    if options.version:
        return None
    if "-" in (options.input, options.output, getattr(options, "motion_from", None),
               getattr(options, "motion_in", None)):
        return ("the farm renders files in ranges; a pipe (-) cannot be split: use "
                "tavrin-blur - - for a stream", 2)
    if options.no_overwrite and "%" not in options.output and os.path.exists(options.output):
        return ("File '%s' already exists; not overwriting (-n)" % options.output, 1)
    return None


def _stop_on_terminate(signal_number: int, frame: Any) -> None:
    raise KeyboardInterrupt


def main(argv: Optional[Sequence[str]] = None) -> int:
    """The command line; returns the exit status (0, 1 for a failed job, 2 for a
    usage error, 130 after an interruption)."""
    options = _parse_arguments(argv)
    refusal = _stream_or_overwrite_refusal(options)
    if refusal:
        sys.stderr.write("tavrin-farm: %s\n" % refusal[0])
        return refusal[1]
    signal.signal(signal.SIGTERM, _stop_on_terminate)
    try:
        if options.version:
            _print_version(options.tavrin_blur)
            return 0
        quiet_dask_logs()
        result = render(options.input, options.output, start=options.start,
                        count=options.count, scheduler=options.scheduler,
                        workers=options.workers, chunk=options.chunk, join=options.join,
                        tavrin_blur=options.tavrin_blur, retries=options.retries,
                        quiet=options.quiet,
                        **{option.keyword: getattr(options, option.keyword)
                           for option in PROGRAM_OPTIONS})
    except FarmError as error:
        sys.stderr.write("tavrin-farm: %s\n" % error)
        return 2 if error.usage else 1
    except KeyboardInterrupt:
        sys.stderr.write("tavrin-farm: interrupted; run the same command again to render what "
                         "is missing\n")
        return 130
    if result.interrupted_when_complete:
        sys.stderr.write("tavrin-farm: interrupted, but %s was already complete; the job "
                         "folder was tidied\n" % result.output)
    elif not options.quiet:
        sys.stderr.write("tavrin-farm: %d frames (%d ranges, %d rendered now) in %.1f s\n"
                         % (result.frames, len(result.ranges), len(result.rendered),
                            result.seconds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
