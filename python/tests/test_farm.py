"""tavrin.farm on a real local Dask cluster of three worker processes, against
single tavrin-blur runs on footage the tests make with FFmpeg."""

import contextlib
import glob
import hashlib
import os
import pathlib
import re
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

import numpy
import pytest

from tavrin import farm
from tavrin._farm.ranges import SHORTEST_SIZED_RANGE, cluster_chunk, plan_ranges

TAVRIN_BLUR = farm.find_renderer()
WORKERS = 3
SEQUENCE_FRAMES = 23


@pytest.fixture(autouse=True)
def terminate_handler_kept():
    """farm.main, run here in the test process, installs its SIGTERM handler: the
    test process keeps its own."""
    handler = signal.getsignal(signal.SIGTERM)
    yield
    signal.signal(signal.SIGTERM, handler)


def ffmpeg(*arguments):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + list(arguments), check=True)


# A worker runs its own tavrin-blur ($TAVRIN_BLUR, PATH) before the client's: the
# shared cluster's workers have none of their own, so they run the program (or
# the stand-in) that each job names.
WORKER_WITHOUT_PROGRAM = {"TAVRIN_BLUR": "", "PATH": "/usr/bin:/bin"}


@pytest.fixture(scope="module")
def cluster():
    from distributed import LocalCluster
    with LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                      dashboard_address=None, env=WORKER_WITHOUT_PROGRAM) as local:
        yield local.scheduler_address


@pytest.fixture(scope="module")
def footage(tmp_path_factory):
    """Small moving clips: an RGB sequence numbered from 1, a sequence with varying
    alpha, and an H.264 video with AAC audio."""
    folder = tmp_path_factory.mktemp("footage")
    (folder / "rgb").mkdir()
    (folder / "rgba").mkdir()
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", str(SEQUENCE_FRAMES),
           "-pix_fmt", "rgb24", "-start_number", "1", str(folder / "rgb" / "%04d.png"))
    ffmpeg("-f", "lavfi", "-i",
           "testsrc2=size=80x48:rate=25,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)'"
           ":a='128+127*sin(X/7+N/3)'",
           "-frames:v", "17", str(folder / "rgba" / "%03d.png"))
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-f", "lavfi", "-i",
           "sine=frequency=440:sample_rate=48000", "-t", "1.2", "-c:v", "libx264",
           "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", str(folder / "clip.mp4"))
    return {"rgb": str(folder / "rgb" / "%04d.png"), "rgba": str(folder / "rgba" / "%03d.png"),
            "clip": str(folder / "clip.mp4")}


def single_render(input_path, output, *options):
    subprocess.run([TAVRIN_BLUR, "--quiet"] + list(options) + [input_path, str(output)],
                   check=True)


def files_of(folder):
    """Every file in `folder` (hidden ones too) with its bytes' digest."""
    return {name: hashlib.sha256((folder / name).read_bytes()).hexdigest()
            for name in sorted(os.listdir(folder))}


def decoded(path):
    """The decoded frames as RGBA, the stream's codec, rate and size, and every
    packet's stream, time and size (the audio copied from the input included)."""
    frames = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-map", "0:v",
                             "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                            check=True, capture_output=True).stdout
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "stream=codec_name,r_frame_rate,width,height:packet=stream_index,pts_time,size",
                            "-of", "csv=p=0", str(path)], check=True, capture_output=True, text=True).stdout
    return hashlib.sha256(frames).hexdigest(), len(frames), probe.splitlines()


def option_list(options):
    """farm.render's keyword options as tavrin-blur's command-line options."""
    names = {"amount": "-a", "quality": "-q", "look": "--look", "host_version": "--host-version",
             "fps": "--fps",
             "start": "--start", "count": "--count", "motion_from": "-m"}
    flags = {"shared_buffer": "--shared-buffer", "linear": "--linear"}
    arguments = []
    for key, value in options.items():
        if key in flags:
            arguments.append(flags[key])
        else:
            arguments += [names[key], str(value)]
    return arguments


def slow_program(folder, hang_starts, marker=None):
    """A stand-in for tavrin-blur that hangs on the ranges starting at `hang_starts`
    (with `marker`: only until a first run has left the marker, with the pid of the
    worker process that ran it) and runs tavrin-blur on every other range."""
    script = folder / "slow-tavrin-blur"
    cases = "|".join(str(start) for start in hang_starts)
    hang = "exec sleep 60"
    if marker is not None:
        hang = 'if [ ! -e "%s" ]; then echo $PPID > "%s.partial"; mv "%s.partial" "%s"; exec sleep 60; fi' \
               % (marker, marker, marker, marker)
    script.write_text("""#!/bin/sh
previous=
for argument in "$@"; do
  if [ "$previous" = "--start" ]; then
    case "$argument" in %s) %s ;; esac
  fi
  previous=$argument
done
exec "%s" "$@"
""" % (cases, hang, TAVRIN_BLUR))
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    return str(script)


SEQUENCE_CASES = [
    # chunk, options: odd chunks with a shorter last one, one-frame chunks, a range
    # of the shot starting later, other effect settings.
    pytest.param(5, {}, id="chunks-of-5-last-of-3"),
    pytest.param(1, {"count": 4}, id="chunks-of-1"),
    pytest.param(7, {"start": 3, "count": 13, "amount": 2.5, "quality": "low"}, id="start-3-chunks-of-7"),
    pytest.param(3, {"shared_buffer": True, "count": 11}, id="shared-buffer-chunks-of-3"),
    pytest.param(4, {"motion_from": "rgba", "start": 2}, id="motion-clip-chunks-of-4"),
    # The refined look reads the frames on both sides of every range.
    pytest.param(4, {"look": "refined", "start": 1, "count": 14}, id="refined-chunks-of-4"),
]


@pytest.mark.parametrize("chunk,options", SEQUENCE_CASES)
def test_sequence_in_ranges_equals_single_render(cluster, footage, tmp_path, chunk, options):
    if "motion_from" in options:
        options = dict(options, motion_from=footage[options["motion_from"]])
    (tmp_path / "farm").mkdir()
    (tmp_path / "single").mkdir()
    result = farm.render(footage["rgb"], tmp_path / "farm" / "%04d.png", scheduler=cluster,
                         chunk=chunk, **options)
    single_render(footage["rgb"], tmp_path / "single" / "%04d.png", *option_list(options))
    assert files_of(tmp_path / "farm") == files_of(tmp_path / "single")
    counts = [frames.count for frames in result.ranges]
    assert counts[:-1] == [chunk] * (len(counts) - 1) and 1 <= counts[-1] <= chunk
    assert sorted(result.rendered, key=lambda r: r.start) == result.ranges


@pytest.fixture(scope="module")
def deep_footage(tmp_path_factory):
    """Deep moving shots: a 16-bit PNG sequence and a float EXR sequence whose
    bright square (values up to 40) moves on a dim gradient."""
    folder = tmp_path_factory.mktemp("deep")
    (folder / "png16").mkdir()
    (folder / "exr").mkdir()
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=96x64:rate=25", "-frames:v", "13",
           "-pix_fmt", "rgb48be", "-start_number", "0", str(folder / "png16" / "%04d.png"))
    y, x = numpy.mgrid[0:64, 0:96].astype(numpy.float32)
    for frame in range(13):
        planes = numpy.stack([x / 96, y / 64, (x + y) / 160]) * 0.5  # G, B, R
        planes[:, 20:36, 10 + 5 * frame:26 + 5 * frame] = 40.0 * ((x[20:36, :16] // 4) % 2)
        raw = folder / "raw.bin"
        planes.astype("<f4").tofile(raw)
        ffmpeg("-f", "rawvideo", "-pix_fmt", "gbrpf32le", "-s", "96x64", "-i", str(raw),
               "-c:v", "exr", str(folder / "exr" / ("%04d.exr" % frame)))
    return {"png16": str(folder / "png16" / "%04d.png"), "exr": str(folder / "exr" / "%04d.exr")}


def deep_samples(path):
    """A video's frames decoded at 16 bits."""
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-map", "0:v",
                           "-f", "rawvideo", "-pix_fmt", "rgba64le", "-"],
                          check=True, capture_output=True).stdout


DEEP_CASES = [
    # input, output, options: float EXR in linear light to float EXR, 16-bit PNG
    # to 16-bit FFV1 joined by copying, and to H.264 through the exact join's
    # 8-bit intermediate (the single run reduces the depth too).
    pytest.param("exr", "%04d.exr", {"look": "refined", "linear": True}, id="exr-linear-to-exr"),
    pytest.param("png16", "out.mkv", {"look": "refined"}, id="png16-to-mkv"),
    pytest.param("png16", "out.mp4", {"look": "refined", "linear": True}, id="png16-to-mp4-exact"),
]


@pytest.mark.parametrize("source,name,options", DEEP_CASES)
def test_deep_shot_in_ranges_equals_single_render(cluster, deep_footage, tmp_path, source, name,
                                                  options):
    (tmp_path / "farm").mkdir()
    (tmp_path / "single").mkdir()
    farm_output = tmp_path / "farm" / name
    single_output = tmp_path / "single" / name
    farm.render(deep_footage[source], farm_output, scheduler=cluster, chunk=4, join="exact",
                **options)
    single_render(deep_footage[source], single_output, *option_list(options))
    if name.endswith(".mkv"):
        assert deep_samples(farm_output) == deep_samples(single_output)
    else:
        assert files_of(tmp_path / "farm") == files_of(tmp_path / "single")


SIZING_CASES = [
    # frames, workers, chunk: one wave of one range per worker; as many whole waves
    # as keep ranges at least SHORTEST_SIZED_RANGE long; a shot too short for a
    # wave cut into as many such ranges as it holds; one worker; a shot shorter
    # than one sized range.
    (240, 4, 60),
    (1500, 8, 47),
    (4 * SHORTEST_SIZED_RANGE * 3, 4, SHORTEST_SIZED_RANGE),
    (4 * SHORTEST_SIZED_RANGE * 3 - 1, 4, -(-(4 * SHORTEST_SIZED_RANGE * 3 - 1) // 8)),
    (100, 4, 50),
    (200, 1, 40),
    (23, 3, 23),
    (1, 15, 1),
]


@pytest.mark.parametrize("frames,workers,chunk", SIZING_CASES)
def test_ranges_are_sized_to_whole_waves_of_long_enough_ranges(frames, workers, chunk):
    assert cluster_chunk(frames, workers) == chunk
    ranges = plan_ranges(0, frames, None, chunk)
    assert sum(r.count for r in ranges) == frames
    if frames >= workers * SHORTEST_SIZED_RANGE:
        waves = -(-len(ranges) // workers)
        assert len(ranges) > (waves - 1) * workers  # no wave left mostly idle
        assert len(ranges) <= waves * workers
    assert all(r.count >= SHORTEST_SIZED_RANGE for r in ranges[:-1]) or len(ranges) == 1


def test_default_ranges_follow_the_workers_the_scheduler_reports(cluster, tmp_path):
    """A shot long enough for one wave on the three workers: one range each."""
    frames = WORKERS * SHORTEST_SIZED_RANGE + 5
    shot = tmp_path / "shot"
    shot.mkdir()
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x24:rate=25", "-frames:v", str(frames),
           str(shot / "%04d.png"))
    (tmp_path / "farm").mkdir()
    (tmp_path / "single").mkdir()
    result = farm.render(str(shot / "%04d.png"), tmp_path / "farm" / "%04d.png",
                         scheduler=cluster)
    assert [r.count for r in result.ranges] == [SHORTEST_SIZED_RANGE + 2] * 2 + \
        [SHORTEST_SIZED_RANGE + 1]
    single_render(str(shot / "%04d.png"), tmp_path / "single" / "%04d.png")
    assert files_of(tmp_path / "farm") == files_of(tmp_path / "single")


VIDEO_CASES = [
    # input, output, options, asking for the exact join (the single run's bytes):
    # Ut Video joined by copying; H.264 with audio, also for
    # part of the clip (the audio then cut as a single run cuts it, also where
    # --count asks for more frames than there are); QuickTime Animation from a shot
    # with alpha; H.264 at an NTSC rate from a sequence.
    pytest.param("clip", "out.mkv", {}, id="clip-to-mkv"),
    pytest.param("clip", "out.mkv", {"look": "refined", "start": 3}, id="refined-clip-to-mkv"),
    pytest.param("clip", "out.mp4", {}, id="clip-to-mp4"),
    pytest.param("clip", "out.mkv", {"start": 5, "count": 17}, id="part-of-clip-to-mkv"),
    pytest.param("clip", "out.mov", {"start": 9}, id="clip-from-9-to-mov"),
    pytest.param("clip", "out.mkv", {"start": 20, "count": 40}, id="count-past-the-end-to-mkv"),
    pytest.param("rgba", "out.mov", {"amount": 3}, id="alpha-to-mov"),
    pytest.param("rgb", "out.mp4", {"fps": "30000/1001", "start": 2}, id="sequence-ntsc-to-mp4"),
]


@pytest.mark.parametrize("source,name,options", VIDEO_CASES)
def test_video_in_ranges_has_single_render_frames(cluster, footage, tmp_path, source, name, options):
    farm_output = tmp_path / ("farm-" + name)
    single_output = tmp_path / ("single-" + name)
    farm.render(footage[source], farm_output, scheduler=cluster, chunk=4, join="exact", **options)
    single_render(footage[source], single_output, *option_list(options))
    assert decoded(farm_output) == decoded(single_output)
    if not name.endswith(".mkv"):  # encoded once, the audio added as a run adds it
        assert farm_output.read_bytes() == single_output.read_bytes()
    assert sorted(os.listdir(tmp_path)) == sorted([farm_output.name, single_output.name])


def packets(path):
    """Every packet's stream, times and (for the video) whether it is a key frame;
    audio packets with their size; the container's and streams' tags."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                            "packet=stream_index,pts,dts,duration,size,flags:"
                            "format_tags:stream_tags:stream=codec_name,pix_fmt,time_base,"
                            "r_frame_rate,nb_frames",
                            "-of", "json", str(path)], check=True, capture_output=True, text=True)
    import json
    told = json.loads(probe.stdout)
    video = [(p["pts"], p["dts"], p["duration"], "K" in p["flags"])
             for p in told["packets"] if p["stream_index"] == 0]
    audio = [(p["stream_index"], p["pts"], p["duration"], p["size"])
             for p in told["packets"] if p["stream_index"] != 0]
    return video, audio, told["streams"], told["format"].get("tags", {})


def back_to_frames(path, folder):
    """A video's frames as tavrin-blur reads them (its colour matrix), through a
    lossless file: one array of RGB frames."""
    lossless = folder / (path.name + ".back.mkv")
    single_render(str(path), lossless, "-a", "0", "-q", "low")
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(lossless), "-map", "0:v",
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True,
                         capture_output=True).stdout
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height",
                            "-of", "csv=p=0", str(lossless)], check=True, capture_output=True,
                           text=True).stdout.split(",")
    lossless.unlink()
    frames = numpy.frombuffer(raw, numpy.uint8).astype(numpy.float64)
    return frames.reshape(-1, int(probe[1]), int(probe[0]), 3)


def psnr(frames, reference):
    error = ((frames - reference) ** 2).reshape(len(frames), -1).mean(axis=1)
    return 10 * numpy.log10(255.0 ** 2 / numpy.maximum(error, 1e-9))


PART_CASES = [
    # input, output, options: H.264 with AAC audio, all of the clip and from frame
    # 9 (.mov); H.264 at an NTSC rate from a sequence; QuickTime Animation from a
    # shot with alpha (lossless: the single run's frames exactly).
    pytest.param("clip", "out.mp4", {}, id="clip-to-mp4"),
    pytest.param("clip", "out.mov", {"start": 9, "amount": 2}, id="clip-from-9-to-mov"),
    pytest.param("rgb", "out.mp4", {"fps": "30000/1001", "start": 2}, id="sequence-ntsc-to-mp4"),
    pytest.param("rgba", "out.mov", {"amount": 3}, id="alpha-to-mov"),
]


@pytest.mark.parametrize("source,name,options", PART_CASES)
def test_video_parts_joined_by_copying_play_as_the_single_run(cluster, footage, tmp_path,
                                                              source, name, options):
    """Every range encodes its own part, starting with a key frame; the joined
    file has the single run's frames at its times (within the codec's loss), its
    audio packets and its tags."""
    farm_output = tmp_path / ("farm-" + name)
    single_output = tmp_path / ("single-" + name)
    reference = tmp_path / "reference.mkv"
    result = farm.render(footage[source], farm_output, scheduler=cluster, chunk=4, **options)
    single_render(footage[source], single_output, *option_list(options))
    single_render(footage[source], reference, *option_list(options))
    farm_video, farm_audio, farm_streams, farm_tags = packets(farm_output)
    single_video, single_audio, single_streams, single_tags = packets(single_output)
    assert [p[:3] for p in farm_video] == [p[:3] for p in single_video]
    first = result.ranges[0].start
    assert [i for i, p in enumerate(farm_video) if p[3]] == \
        sorted(set([r.start - first for r in result.ranges] +
                   [i for i, p in enumerate(single_video) if p[3]]))
    assert farm_audio == single_audio
    assert (farm_streams, farm_tags) == (single_streams, single_tags)
    exact = back_to_frames(reference, tmp_path)
    farm_quality = psnr(back_to_frames(farm_output, tmp_path), exact)
    single_quality = psnr(back_to_frames(single_output, tmp_path), exact)
    assert farm_quality.min() >= single_quality.min() - 1.0
    assert farm_quality.mean() >= single_quality.mean() - 0.5


def test_killed_worker_still_gives_complete_identical_sequence(cluster, footage, tmp_path):
    marker = tmp_path / "first-run-of-range"
    program = slow_program(tmp_path, [8], marker=str(marker))
    (tmp_path / "farm").mkdir()
    (tmp_path / "single").mkdir()

    def kill_the_worker():
        deadline = time.monotonic() + 60
        while not marker.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        os.kill(int(marker.read_text()), signal.SIGKILL)

    killer = threading.Thread(target=kill_the_worker)
    killer.start()
    result = farm.render(footage["rgb"], tmp_path / "farm" / "%04d.png", scheduler=cluster,
                         chunk=4, tavrin_blur=program)
    killer.join()
    single_render(footage["rgb"], tmp_path / "single" / "%04d.png")
    assert files_of(tmp_path / "farm") == files_of(tmp_path / "single")
    assert len(result.rendered) == len(result.ranges)


INTERRUPT_CASES = [
    # output, through: the command's own local cluster, or the shared one
    pytest.param("out/%04d.png", "local", id="sequence-local-cluster"),
    pytest.param("out.mp4", "scheduler", id="mp4-on-scheduler"),
]


@pytest.mark.parametrize("output,through", INTERRUPT_CASES)
def test_interrupted_job_run_again_renders_only_what_is_missing(cluster, footage, tmp_path,
                                                                output, through):
    hang = [8, 16]  # of ranges 0, 4, 8, 12, 16, 20
    target = tmp_path / "farm" / output
    target.parent.mkdir(parents=True)
    command = [sys.executable, "-m", "tavrin.farm", "--chunk", "4",
               "--tavrin-blur", slow_program(tmp_path, hang), footage["rgb"], str(target)]
    command += ["--workers", str(WORKERS)] if through == "local" else ["--scheduler", cluster]
    job = subprocess.Popen(command, stderr=subprocess.PIPE, text=True)
    finished = 0
    for line in job.stderr:
        finished += " done on " in line
        if finished == 4:
            break
    job.send_signal(signal.SIGTERM)
    rest = job.stderr.read()  # shown when the status is wrong: how the job ended
    assert job.wait(timeout=60) == 130, rest
    assert finished == 4
    in_place = sorted(os.listdir(target.parent))
    if output.endswith(".png"):
        expected = ["%04d.png" % (1 + index) for index in range(SEQUENCE_FRAMES)
                    if index // 4 * 4 not in hang]
        assert [name for name in in_place if not name.startswith(".")] == expected
    else:
        assert not target.exists()
        assert not [name for name in in_place if name.startswith(".")]

    result = farm.render(footage["rgb"], target, scheduler=cluster, chunk=4)
    assert sorted(r.start for r in result.rendered) == hang
    assert sorted(r.start for r in result.reused) == [0, 4, 12, 20]
    same_as_whole_render(target, tmp_path / "single" / output, footage["rgb"], cluster)
    if not output.endswith(".png"):
        assert sorted(os.listdir(target.parent)) == ["out.mp4"]


def test_failing_range_fails_job_with_its_message(cluster, footage, tmp_path):
    shot = tmp_path / "shot"
    shot.mkdir()
    for index in range(1, SEQUENCE_FRAMES + 1):
        name = "%04d.png" % index
        (shot / name).write_bytes(open(footage["rgb"] % index, "rb").read())
    (shot / "0011.png").write_bytes(b"not a picture")
    with pytest.raises(farm.FarmError, match=r"^frames (8-11|12-15): tavrin-blur: cannot decode frame 10 "):
        farm.render(str(shot / "%04d.png"), tmp_path / "out.mkv", scheduler=cluster, chunk=4)
    assert not (tmp_path / "out.mkv").exists()


USAGE_CASES = [
    (["-a", "11"], "outside 0 to 10"),
    (["--chunk", "0"], "--chunk must be at least 1"),
    (["--join", "fast"], "--join must be copy or exact"),
    (["--shared-buffer", "--host-version", "13"], "needs --host-version below 12"),
    (["--start", "99"], "--start 99 is past the end"),
    (["--chunk", "5"], "not a video file type that can be written"),
    (["--chunk", "5"], "cannot write %s: No such file or directory"),
]


@pytest.mark.parametrize("arguments,message", USAGE_CASES)
def test_bad_options_are_refused_before_any_render(footage, tmp_path, capsys, arguments, message):
    output = tmp_path / ("out.txt" if "video file type" in message else
                         "missing/out.mkv" if "cannot write" in message else "out.mkv")
    status = farm.main(arguments + [footage["rgb"], str(output)])
    assert status in (1, 2)
    assert message.replace("%s", str(output)) in capsys.readouterr().err
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("arguments,status,message", [
    (["-", "out.mkv"], 2, "a pipe (-) cannot be split"),
    (["shot.mkv", "-"], 2, "a pipe (-) cannot be split"),
    (["-n", "existing.mkv", "out.mkv"], 1, "File 'out.mkv' already exists; not overwriting (-n)"),
])
def test_pipes_and_an_existing_output_under_n_are_refused(tmp_path, monkeypatch, capsys,
                                                          arguments, status, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "out.mkv").write_bytes(b"kept")
    assert farm.main(arguments) == status
    assert message in capsys.readouterr().err
    assert (tmp_path / "out.mkv").read_bytes() == b"kept"


def gated_program(folder, gate, free_starts=(0,)):
    """A stand-in for tavrin-blur that holds every range not starting at one of
    `free_starts` until the file `gate` exists, then runs tavrin-blur (which it
    runs at once to describe a job or hold its locks)."""
    script = folder / "gated-tavrin-blur"
    script.write_text("""#!/bin/sh
case "$1" in --describe|--hold-lock) exec "%s" "$@" ;; esac
previous=
for argument in "$@"; do
  if [ "$previous" = "--start" ]; then
    case "$argument" in %s) ;; *) while [ ! -e "%s" ]; do sleep 0.05; done ;; esac
  fi
  previous=$argument
done
exec "%s" "$@"
""" % (TAVRIN_BLUR, "|".join(str(start) for start in free_starts) or "none", gate, TAVRIN_BLUR))
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    return str(script)


def job_folder_of(target):
    """The job folder of a farm job writing `target` (None while there is none)."""
    if str(target).endswith(".png"):
        found = [name for name in os.listdir(target.parent) if ".farm-" in name]
        return target.parent / found[0] if found else None
    folder = target.parent / (target.name + ".farm")
    return folder if folder.exists() else None


def wait_for(condition, what, seconds=60):
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "waited in vain for " + what
        time.sleep(0.05)


def farm_command(*arguments):
    return [sys.executable, "-m", "tavrin.farm"] + [str(argument) for argument in arguments]


def same_as_whole_render(target, reference, input_path, cluster, *options):
    """`target` holds what an uninterrupted render writes: an image sequence a
    single run's bytes; a video the frames and packets of a farm job in ranges of
    4 (whose parts are the same bytes every time)."""
    reference.parent.mkdir(parents=True, exist_ok=True)
    if str(target).endswith(".png"):
        single_render(input_path, reference, *options)
        assert files_of(target.parent) == files_of(reference.parent)
    else:
        subprocess.run(farm_command(*options, "--chunk", "4", "--scheduler", cluster, "--quiet",
                                    input_path, reference), check=True)
        assert decoded(target) == decoded(reference)


OUTPUT_CASES = [pytest.param("out/%04d.png", id="sequence"), pytest.param("out.mp4", id="mp4")]


@pytest.mark.parametrize("output", OUTPUT_CASES)
def test_a_second_job_on_the_same_output_is_refused_while_the_first_runs(cluster, footage,
                                                                         tmp_path, output, capsys):
    gate = tmp_path / "gate"
    target = tmp_path / "farm" / output
    target.parent.mkdir(parents=True)
    first = subprocess.Popen(farm_command("-a", "2", "--chunk", "4", "--scheduler", cluster,
                                          "--quiet", "--tavrin-blur", gated_program(tmp_path, gate),
                                          footage["rgb"], target), stderr=subprocess.PIPE,
                             text=True)
    try:
        # Its record written (job.json, renamed from its .partial into place).
        wait_for(lambda: job_folder_of(target) is not None
                 and "job.json" in os.listdir(job_folder_of(target)), "the first job's folder")
        folder_before = sorted(os.listdir(job_folder_of(target)))
        status = farm.main(["-a", "5", "--chunk", "4", "--scheduler", cluster, footage["rgb"],
                            str(target)])
        message = capsys.readouterr().err
        assert status == 1
        assert message.startswith("tavrin-farm: OUTPUT %s is being written by another "
                                  "tavrin-blur run" % target), message
        assert message.count("\n") == 1
        plain = subprocess.run([TAVRIN_BLUR, "--quiet", footage["rgb"], str(target)],
                               capture_output=True, text=True)
        assert plain.returncode == 1 and "is being written by another" in plain.stderr
        # The second job left the first one's folder as it was.
        assert set(folder_before) <= set(os.listdir(job_folder_of(target)))
    finally:
        gate.touch()
        assert first.wait(timeout=120) == 0, first.stderr.read()
    same_as_whole_render(target, tmp_path / "single" / output, footage["rgb"], cluster, "-a", "2")
    assert job_folder_of(target) is None


@pytest.mark.parametrize("output", OUTPUT_CASES)
def test_an_interruption_after_the_output_is_complete_is_a_success(cluster, footage, tmp_path,
                                                                    output, capsys, monkeypatch):
    target = tmp_path / "farm" / output
    target.parent.mkdir(parents=True)
    final_names = SEQUENCE_FRAMES if output.endswith(".png") else 1
    renamed = []
    replace = os.replace

    def replace_then_interrupt(source, destination, *rest, **keywords):
        """os.replace, and Ctrl-C right after the rename that completes the output."""
        replace(source, destination, *rest, **keywords)
        destination = str(destination)
        if os.path.dirname(destination) == str(target.parent) and \
                not os.path.basename(destination).startswith("."):
            renamed.append(destination)
            if len(renamed) == final_names:
                os.kill(os.getpid(), signal.SIGINT)

    monkeypatch.setattr(os, "replace", replace_then_interrupt)
    try:
        status = farm.main(["--chunk", "4", "--scheduler", cluster, footage["rgb"], str(target)])
    finally:
        monkeypatch.undo()
    assert len(renamed) == final_names
    assert status == 0
    assert "was already complete; the job folder was tidied" in capsys.readouterr().err
    assert not [name for name in os.listdir(target.parent) if name.startswith(".")]
    assert job_folder_of(target) is None
    same_as_whole_render(target, tmp_path / "single" / output, footage["rgb"], cluster)


class ExternalCluster:
    """A `dask scheduler` and `dask worker` processes of its own on 127.0.0.1, as a
    cluster of machines runs them, each worker with an environment of its own."""

    def __init__(self, folder):
        self.folder = folder
        self.started = []
        scheduler_file = folder / "scheduler.json"
        self.scheduler = self._start(["distributed.cli.dask_scheduler", "--scheduler-file",
                                      str(scheduler_file), "--host", "127.0.0.1", "--port", "0",
                                      "--no-dashboard"], {})
        wait_for(scheduler_file.exists, "the scheduler")
        import json
        self.address = json.loads(scheduler_file.read_text())["address"]

    def _start(self, arguments, environment, supervised=False, user=None):
        variables = dict(os.environ, PYTHONPATH=os.environ.get("PYTHONPATH", ""), **environment)
        command = [sys.executable, "-m"] + arguments  # as the systemd unit runs it
        if user is not None:
            command = ["setpriv", "--reuid", user, "--regid", "nogroup", "--clear-groups",
                       "--"] + command
        if supervised:  # started again whenever it ends, as its systemd unit does
            command = ["sh", "-c", 'while :; do "$@"; sleep 0.2; done', "supervisor"] + command
        process = subprocess.Popen(command, env=variables, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.started.append(process)
        return process

    def add_workers(self, count=1, environment=WORKER_WITHOUT_PROGRAM, arguments=(),
                    supervised=False, user=None, local_directory=None):
        """`count` worker processes under one nanny command (as `user`); waits
        until the scheduler has them."""
        from distributed import Client
        with Client(self.address) as client:
            before = len(client.scheduler_info()["workers"])
        if "--listen-address" not in arguments:
            arguments = ["--host", "127.0.0.1"] + list(arguments)
        process = self._start(["distributed.cli.dask_worker", self.address,
                               "--nworkers", str(count), "--nthreads", "1",
                               "--no-dashboard", "--local-directory",
                               local_directory or str(self.folder / "workers")] +
                              list(arguments), environment, supervised, user)
        self.wait_for_workers(before + count)
        return process

    def wait_for_workers(self, count):
        from distributed import Client
        with Client(self.address) as client:
            client.wait_for_workers(count, timeout=60)

    def stop(self):
        for process in self.started:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        self.started = []


@pytest.fixture
def external_cluster(tmp_path):
    own = ExternalCluster(tmp_path)
    yield own
    own.stop()


@pytest.fixture
def own_cluster(external_cluster):
    """A scheduler and a worker process of their own, for a test to kill."""
    external_cluster.add_workers(2)
    yield external_cluster.address, external_cluster.scheduler, external_cluster.stop


@pytest.mark.parametrize("output", OUTPUT_CASES)
def test_a_killed_scheduler_ends_the_job_clearly_and_a_rerun_resumes(cluster, own_cluster, footage,
                                                                     tmp_path, output):
    address, scheduler, stop_own_cluster = own_cluster
    gate = tmp_path / "gate"
    target = tmp_path / "farm" / output
    target.parent.mkdir(parents=True)
    job = subprocess.Popen(farm_command("--chunk", "4", "--scheduler", address, "--tavrin-blur",
                                        gated_program(tmp_path, gate), footage["rgb"], target),
                           stderr=subprocess.PIPE, text=True,
                           env=dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="3s"))
    lines = []
    for line in job.stderr:
        lines.append(line)
        if " done on " in line:
            break
    os.kill(scheduler.pid, signal.SIGKILL)
    lines += job.stderr.readlines()
    assert job.wait(timeout=120) == 1
    assert lines[-1].startswith("tavrin-farm: lost the Dask scheduler at %s" % address), lines
    assert not any("Traceback" in line for line in lines), lines
    # Nothing incomplete under a final name: the first range's frames, or no video.
    in_place = [name for name in os.listdir(target.parent) if not name.startswith(".")]
    if output.endswith(".png"):
        assert sorted(in_place) == ["0001.png", "0002.png", "0003.png", "0004.png"]
    else:
        assert sorted(in_place) == ["out.mp4.farm"]

    # The held ranges end with their worker, and the job runs again elsewhere.
    stop_own_cluster()
    gate.touch()
    result = farm.render(footage["rgb"], target, scheduler=cluster, chunk=4)
    assert [r.start for r in result.reused] == [0]
    same_as_whole_render(target, tmp_path / "single" / output, footage["rgb"], cluster)


BAD_SCHEDULERS = [
    pytest.param("inproc://x", 2, "not a scheduler address", id="inproc"),
    pytest.param("render01", 2, "not a scheduler address", id="no-port"),
    pytest.param("tcp://127.0.0.1:1", 1, "cannot reach the Dask scheduler at tcp://127.0.0.1:1",
                 id="nothing-listening"),
    pytest.param("", 2, "--scheduler is empty", id="empty"),
    pytest.param(" \t", 2, "--scheduler is empty", id="blank"),
]


@pytest.mark.parametrize("address,status,message", BAD_SCHEDULERS)
def test_a_bad_scheduler_address_gives_one_line(footage, tmp_path, address, status, message):
    done = subprocess.run(farm_command("--scheduler", address, footage["clip"], tmp_path / "o.mp4"),
                          capture_output=True, text=True,
                          env=dict(os.environ, DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT="2s"))
    assert done.returncode == status
    assert done.stderr.startswith("tavrin-farm: ") and message in done.stderr, done.stderr
    assert done.stderr.count("\n") == 1, done.stderr
    assert os.listdir(tmp_path) == []


def test_an_empty_scheduler_is_refused_by_render_before_anything_is_read(tmp_path):
    with pytest.raises(farm.FarmError, match="^--scheduler is empty") as raised:
        farm.render(tmp_path / "missing.mp4", tmp_path / "o.mp4", scheduler="")
    assert raised.value.usage
    assert os.listdir(tmp_path) == []


def found_program(python_path, **environment):
    """What the farm finds, run with `python_path` and no other way to the program."""
    variables = {key: value for key, value in os.environ.items() if key != "TAVRIN_BLUR"}
    variables.update(PYTHONPATH=str(python_path), PATH="/usr/bin:/bin", **environment)
    # The package of a sanitizer build carries a native module built with ASan,
    # which the import of the package loads (and which is not called here).
    variables["ASAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"),
                                                        "verify_asan_link_order=0"]))
    done = subprocess.run([sys.executable, "-c",
                           "from tavrin import farm; print(farm.find_renderer())"],
                          capture_output=True, text=True, env=variables, cwd="/")
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


def test_the_program_is_found_every_documented_way(tmp_path, capsys):
    build = os.path.dirname(os.path.dirname(TAVRIN_BLUR))
    source_python = os.path.dirname(os.path.dirname(os.path.abspath(farm.__file__)))
    # The build tree's copy of the package, as the README runs it, and the sources
    # beside a build tree.
    if os.path.isfile(os.path.join(build, "python", "tavrin", "farm.py")):  # a Python build
        assert found_program(os.path.join(build, "python")) == TAVRIN_BLUR
    source_root = os.path.dirname(source_python)
    source_builds = glob.glob(os.path.join(source_root, "build*", "cli", "tavrin-blur")) + \
        glob.glob(os.path.join(source_root, "build*", "*", "cli", "tavrin-blur"))
    if source_builds:  # a build tree inside the source tree
        assert found_program(source_python) in source_builds
    # An install.
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", build, "--prefix", str(prefix)], check=True,
                   capture_output=True)
    site_dir = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                            "site_dir.py")
    site = subprocess.run([sys.executable, site_dir, str(prefix)], check=True,
                          capture_output=True, text=True).stdout.strip()
    installed = found_program(site)
    assert installed == str(prefix / "bin" / "tavrin-blur")
    # Named: --tavrin-blur and $TAVRIN_BLUR, the named one first.
    assert found_program(source_python, TAVRIN_BLUR=installed) == installed
    assert farm.find_renderer(installed) == installed
    with pytest.raises(farm.FarmError, match="cannot run /nowhere/tavrin-blur"):
        farm.find_renderer("/nowhere/tavrin-blur")
    assert farm.main(["--tavrin-blur", installed, "--version"]) == 0
    version = subprocess.run([installed, "--version"], capture_output=True, text=True).stdout
    assert capsys.readouterr().out == "tavrin-farm %s (tavrin-blur at %s)\n" % (
        version.split()[1], installed)


def test_jobs_on_other_frames_of_one_sequence_go_side_by_side(cluster, footage, tmp_path):
    gate = tmp_path / "gate"
    target = tmp_path / "farm" / "%04d.png"
    target.parent.mkdir()
    first = subprocess.Popen(farm_command("--start", "0", "--count", "8", "--chunk", "4", "--quiet",
                                          "--scheduler", cluster, "--tavrin-blur",
                                          gated_program(tmp_path, gate, free_starts=()),
                                          footage["rgb"], target), stderr=subprocess.PIPE,
                             text=True)
    try:
        wait_for(lambda: job_folder_of(target) is not None, "the first job's folder")
        second = farm.render(footage["rgb"], target, start=12, count=8, chunk=4, scheduler=cluster)
        assert second.frames == 8
    finally:
        gate.touch()
        assert first.wait(timeout=120) == 0, first.stderr.read()
    single = tmp_path / "single"
    single.mkdir()
    single_render(footage["rgb"], single / "%04d.png")
    expected = files_of(single)
    assert files_of(target.parent) == {name: digest for name, digest in expected.items()
                                       if 1 <= int(name[:4]) <= 8 or 13 <= int(name[:4]) <= 20}


@pytest.mark.parametrize("name, shown", [
    ("out/%04d.png", "out/%04d.png"),
    ("caf\u00e9 \"x\".mov", "caf\u00e9 \"x\".mov"),
    ("a\nb.mp4", '"a\\nb.mp4"'),
    ("\x1b[2J\x07.mkv", '"\\x1b[2J\\x07.mkv"'),
    ("c1\u009b31m", '"c1\\xc2\\x9b31m"'),
    ("tab\t\"q\"", '"tab\\t\\"q\\""'),
])
def test_names_in_messages_are_shown_as_tavrin_blur_shows_them(name, shown):
    from tavrin._farm.errors import shown_name
    assert shown_name(name) == shown


# ---- A cluster of machines: the workers' own programs, ports, users, supervisor ----

def sequence_of(folder, frames=12):
    """A small sequence in `folder`, readable by every user."""
    folder.mkdir(parents=True, exist_ok=True)
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=48x32:rate=25", "-frames:v", str(frames),
           str(folder / "%04d.png"))
    for name in os.listdir(folder):
        (folder / name).chmod(0o644)
    return str(folder / "%04d.png")


def assert_single_render(target, input_path, tmp_path):
    single = tmp_path / "single"
    single.mkdir()
    single_render(input_path, single / "%04d.png")
    assert files_of(target.parent) == files_of(single)


def program_folder(folder, name="tavrin-blur"):
    """A folder holding a link to the built program under `name`."""
    folder.mkdir()
    (folder / name).symlink_to(TAVRIN_BLUR)
    return folder


def test_workers_run_their_own_program_where_the_clients_path_is_not(external_cluster, footage,
                                                                     tmp_path):
    """The client runs tavrin-blur from a folder mounted for it alone; one worker
    finds its own through $TAVRIN_BLUR, the other on its PATH."""
    if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        pytest.skip("no private mount namespace here (needs root)")
    on_path = program_folder(tmp_path / "bin")
    external_cluster.add_workers(1, {"TAVRIN_BLUR": TAVRIN_BLUR, "PATH": "/usr/bin:/bin"})
    external_cluster.add_workers(1, {"TAVRIN_BLUR": "", "PATH": "%s:/usr/bin:/bin" % on_path})
    private = tmp_path / "client-only"
    private.mkdir()
    target = tmp_path / "farm" / "%04d.png"
    target.parent.mkdir()
    done = subprocess.run(
        ["unshare", "--mount", "--propagation", "private", "sh", "-c",
         'mount -t tmpfs tmpfs "$1" && ln -s "$2" "$1/tavrin-blur" && shift 2 && exec "$@"',
         "client", str(private), TAVRIN_BLUR] +
        farm_command("--scheduler", external_cluster.address, "--chunk", "4", footage["rgb"],
                     target),
        capture_output=True, text=True,
        env=dict(os.environ, TAVRIN_BLUR=str(private / "tavrin-blur")))
    assert done.returncode == 0, done.stderr
    assert os.listdir(private) == []  # the client's program was never there for the workers
    assert_single_render(target, footage["rgb"], tmp_path)
    workers = {line.split(" done on ")[1].split()[0] for line in done.stderr.splitlines()
               if " done on " in line}
    assert len(workers) == 2, done.stderr


def version_program(folder, version):
    """A stand-in for tavrin-blur that says it is `version` and logs every run."""
    script = folder / "other-tavrin-blur"
    script.write_text("""#!/bin/sh
echo "$*" >> "%s/runs"
if [ "$1" = --version ]; then echo "tavrin-blur %s"; exit 0; fi
exec "%s" "$@"
""" % (folder, version, TAVRIN_BLUR))
    script.chmod(0o755)
    return str(script)


@pytest.mark.parametrize("program,message", [
    pytest.param("other", r"runs tavrin-blur 0\.0\.1 \(\S+other-tavrin-blur\), not the "
                          r"client's tavrin-blur ", id="another-version"),
    pytest.param("/nowhere/tavrin-blur", r"has no tavrin-blur to run \(/nowhere/tavrin-blur "
                                         r"\(its \$TAVRIN_BLUR\)\)", id="none"),
])
def test_a_worker_with_another_program_is_refused_by_name_before_any_range(
        external_cluster, footage, tmp_path, program, message):
    external_cluster.add_workers(1, {"TAVRIN_BLUR": TAVRIN_BLUR})
    if program == "other":
        program = version_program(tmp_path, "0.0.1")
    external_cluster.add_workers(1, {"TAVRIN_BLUR": program})
    from distributed import Client
    with Client(external_cluster.address) as client:
        addresses = list(client.scheduler_info()["workers"])
    target = tmp_path / "farm" / "%04d.png"
    target.parent.mkdir()
    done = subprocess.run(farm_command("--scheduler", external_cluster.address, "--chunk", "4",
                                       footage["rgb"], target), capture_output=True, text=True)
    assert done.returncode == 1, done.stderr
    assert done.stderr.count("\n") == 1, done.stderr
    named = re.match(r"^tavrin-farm: worker (\S+) " + message, done.stderr)
    assert named and named.group(1) in addresses, done.stderr
    assert os.listdir(target.parent) == []
    if os.path.exists(tmp_path / "runs"):
        assert (tmp_path / "runs").read_text() == "--version\n"  # no range ran there


# A worker that tells the scheduler an address where nothing listens: it stands
# for one whose ports a firewall closes.
UNREACHABLE = ["--listen-address", "tcp://127.0.0.1:0", "--contact-address", "tcp://127.0.0.1:9"]


def test_a_worker_the_scheduler_cannot_reach_is_named_in_one_line(external_cluster, footage,
                                                                  tmp_path):
    """A worker that tells the scheduler an address where nothing listens stands
    for one whose ports a firewall closes: it still takes ranges, whose results
    the scheduler could not collect."""
    external_cluster.add_workers(1)
    external_cluster.add_workers(1, arguments=UNREACHABLE)
    target = tmp_path / "farm" / "%04d.png"
    target.parent.mkdir()
    done = subprocess.run(farm_command("--scheduler", external_cluster.address, "--chunk", "4",
                                       footage["rgb"], target), capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    lines = [line for line in done.stderr.splitlines() if "tcp://127.0.0.1:9 " in line]
    assert len(lines) == 1, done.stderr
    assert "does not answer the scheduler" in lines[0] and "open its worker port 9 " in lines[0]
    assert "--worker-port" in lines[0]
    assert_single_render(target, footage["rgb"], tmp_path)


class StderrLines:
    """A job's standard error, read as it comes."""

    def __init__(self, job):
        self.lines = []
        self._reader = threading.Thread(target=lambda: self.lines.extend(job.stderr), daemon=True)
        self._reader.start()

    def text(self):
        return "".join(self.lines)

    def join(self):
        self._reader.join()


class FakeScheduler:
    """What WorkerRoster asks of a client: the scheduler's workers."""

    def __init__(self, *workers):
        self.workers = list(workers)

    def scheduler_info(self):
        return {"workers": {address: {"nthreads": 2} for address in self.workers}}


def test_the_roster_checks_every_newcomer_and_drops_every_leaver():
    """Steps of the scheduler's workers, what the checks say of the newcomers
    (pass, fail, or left before answering), and the roster after each step."""
    from tavrin._farm.roster import ROSTER_POLL_SECONDS, WorkerRoster
    client = FakeScheduler("a", "b")
    asked = []
    verdicts = {}

    def admit(newcomers):
        asked.append(newcomers)
        return ([w for w in newcomers if verdicts.get(w) == "pass"],
                [w for w in newcomers if verdicts.get(w) == "gone"])

    roster = WorkerRoster(client, ["a"], ["a", "b"], admit)  # b failed at the start
    steps = [
        # workers now, verdicts on newcomers, checks asked for, admitted after
        (["a", "b", "c"], {"c": "pass"}, [["c"]], ["a", "c"]),
        (["a", "b", "c", "d"], {"d": "fail"}, [["d"]], ["a", "c"]),
        (["b", "c", "d"], {}, [], ["c"]),                       # a left
        (["a", "b", "c", "d"], {"a": "pass"}, [["a"]], ["a", "c"]),  # back: checked again
        (["a", "b", "c", "d", "e"], {"e": "gone"}, [["e"]], ["a", "c"]),
        (["a", "b", "c", "d", "e"], {"e": "pass"}, [["e"]], ["a", "c", "e"]),  # asked again
        (["a", "b", "c", "d", "e"], {}, [], ["a", "c", "e"]),
    ]
    for step, (workers, verdict, wanted_asks, admitted) in enumerate(steps):
        client.workers = workers
        verdicts.update(verdict)
        asked.clear()
        roster.refresh(now=time.monotonic() + (step + 1) * ROSTER_POLL_SECONDS)
        assert (asked, roster.addresses()) == (wanted_asks, admitted), workers
        assert roster.slots() == 2 * len(admitted)
    assert roster.any_admitted(["x", "e"]) and not roster.any_admitted(["b", "d"])


def test_a_worker_that_joins_unreachable_during_the_job_is_named_and_given_nothing(
        external_cluster, footage, tmp_path):
    """The unreachable worker joins once the job has checked its workers and
    finished a first range; the job names it before it gets a range."""
    external_cluster.add_workers(1)
    gate = tmp_path / "gate"
    target = tmp_path / "farm" / "%04d.png"
    target.parent.mkdir()
    job = subprocess.Popen(farm_command("--scheduler", external_cluster.address, "--chunk", "4",
                                        "--tavrin-blur", gated_program(tmp_path, gate),
                                        footage["rgb"], target),
                           stderr=subprocess.PIPE, text=True)
    stderr = StderrLines(job)
    try:
        wait_for((target.parent / "0001.png").exists, "the first range")
        external_cluster.add_workers(1, arguments=UNREACHABLE)
        wait_for(lambda: "tcp://127.0.0.1:9 " in stderr.text(), "the newcomer named")
    finally:
        gate.touch()
        job.wait(timeout=180)
        stderr.join()
    assert job.returncode == 0, stderr.text()
    lines = [line for line in stderr.lines if "tcp://127.0.0.1:9 " in line]
    assert len(lines) == 1, stderr.text()
    assert "does not answer the scheduler" in lines[0] and "open its worker port 9 " in lines[0]
    assert "done on tcp://127.0.0.1:9 " not in stderr.text()
    assert_single_render(target, footage["rgb"], tmp_path)


def worker_addresses(address):
    from distributed import Client
    with Client(address) as client:
        return set(client.scheduler_info()["workers"])


def logged_program(folder, program):
    """`program` run through a stand-in that logs every run's arguments."""
    script = folder / "logged-tavrin-blur"
    script.write_text('#!/bin/sh\necho "$*" >> "%s/runs"\nexec "%s" "$@"\n' % (folder, program))
    script.chmod(0o755)
    return str(script)


@pytest.mark.parametrize("newcomer", [pytest.param("same", id="same-version-gets-ranges"),
                                      pytest.param("other", id="other-version-gets-none")])
def test_a_worker_that_joins_during_the_job_is_checked_before_it_gets_ranges(
        external_cluster, footage, tmp_path, newcomer):
    """One worker at the start, beside one the scheduler cannot reach (named and
    left out); a third joins while the first holds a range. The newcomer runs its
    own program: the client's, logged, or one of another version."""
    external_cluster.add_workers(1)
    external_cluster.add_workers(1, arguments=UNREACHABLE)
    gate = tmp_path / "gate"
    program = gated_program(tmp_path, gate)
    target = tmp_path / "farm" / "%04d.png"
    target.parent.mkdir()
    job = subprocess.Popen(farm_command("--scheduler", external_cluster.address, "--chunk", "4",
                                        "--tavrin-blur", program, footage["rgb"], target),
                           stderr=subprocess.PIPE, text=True)
    stderr = StderrLines(job)
    try:
        wait_for((target.parent / "0001.png").exists, "the first range")
        before = worker_addresses(external_cluster.address)
        own = logged_program(tmp_path, program) if newcomer == "same" else \
            version_program(tmp_path, "0.0.1")
        external_cluster.add_workers(1, {"TAVRIN_BLUR": own})
        (address,) = worker_addresses(external_cluster.address) - before
        if newcomer == "same":
            wait_for(lambda: "--start" in (tmp_path / "runs").read_text()
                     if (tmp_path / "runs").exists() else False, "a range on the newcomer")
        else:
            wait_for(lambda: "worker %s runs tavrin-blur 0.0.1" % address in stderr.text(),
                     "the newcomer named")
    finally:
        gate.touch()
        job.wait(timeout=180)
        stderr.join()
    assert job.returncode == 0, stderr.text()
    done_on = [line.split(" done on ")[1].split()[0] for line in stderr.lines
               if " done on " in line]
    if newcomer == "same":
        assert address in done_on, stderr.text()
    else:
        named = [line for line in stderr.lines if address in line]
        assert len(named) == 1 and "it gets no range of this job" in named[0], stderr.text()
        assert address not in done_on
        assert (tmp_path / "runs").read_text() == "--version\n"  # no range ran there
    assert_single_render(target, footage["rgb"], tmp_path)


def readable_folder(name, group="root", mode=0o755):
    """A folder outside pytest's own (which only root may enter)."""
    import grp
    import tempfile
    folder = tempfile.mkdtemp(prefix="tavrin-farm-%s-" % name)
    os.chown(folder, 0, grp.getgrnam(group).gr_gid)
    os.chmod(folder, mode)
    return folder


def reachable_by_nobody(*paths):
    """Whether the user nobody can reach every one of `paths` (a clone in a
    private folder, as `mktemp -d` makes, is not)."""
    return all(subprocess.run(["setpriv", "--reuid", "nobody", "--regid", "nogroup",
                               "--clear-groups", "--", "test", "-e", path]).returncode == 0
               for path in paths if path)


@pytest.mark.parametrize("shared", [pytest.param(False, id="refused"),
                                    pytest.param(True, id="made-writable-for-its-group")])
def test_the_job_folder_is_checked_writable_for_the_workers_user(external_cluster, tmp_path,
                                                                  shared):
    """A worker running as the user nobody (group nogroup). The output's folder
    is root's own, or one of the group nogroup (setgid, so the job folder that the
    client makes in it is of that group too, at first writable by root alone)."""
    if os.geteuid() != 0:
        pytest.skip("needs root to run a worker as another user")
    if not reachable_by_nobody(TAVRIN_BLUR, *os.environ.get("PYTHONPATH", "").split(os.pathsep)):
        pytest.skip("this build (its program or the farm's package) lies in a folder that "
                    "the user nobody cannot enter")
    folders = [readable_folder("local", mode=0o1777), readable_folder("source"),
               readable_folder("job", *(("nogroup", 0o2755) if shared else ("root", 0o700)))]
    try:
        local, source, root = folders
        input_path = sequence_of(pathlib.Path(source))
        target = pathlib.Path(root) / "%04d.png"
        external_cluster.add_workers(1, {"TAVRIN_BLUR": TAVRIN_BLUR}, user="nobody",
                                     local_directory=local)
        done = subprocess.run(farm_command("--scheduler", external_cluster.address, "--chunk",
                                           "4", input_path, target),
                              capture_output=True, text=True)
        if shared:
            assert done.returncode == 0, done.stderr
            assert "writable for its group nogroup" in done.stderr
            assert_single_render(target, input_path, tmp_path)
        else:
            assert done.returncode == 1, done.stderr
            assert re.match(r"^tavrin-farm: worker \S+ runs as user nobody, who cannot write to "
                            r"the job folder %s/" % re.escape(root), done.stderr), done.stderr
            assert os.listdir(root) == []
    finally:
        for folder in folders:
            shutil.rmtree(folder, ignore_errors=True)


def test_a_range_that_fails_on_one_worker_is_retried_on_another(external_cluster, footage,
                                                                tmp_path):
    broken = tmp_path / "broken-tavrin-blur"
    broken.write_text("""#!/bin/sh
if [ "$1" = --version ]; then exec "%s" --version; fi
echo "tavrin-blur: this machine's disk is full" >&2
exit 1
""" % TAVRIN_BLUR)
    broken.chmod(0o755)
    external_cluster.add_workers(1, {"TAVRIN_BLUR": str(broken)})
    external_cluster.add_workers(1, {"TAVRIN_BLUR": TAVRIN_BLUR})
    target = tmp_path / "farm" / "%04d.png"
    target.parent.mkdir()
    result = farm.render(footage["rgb"], target, scheduler=external_cluster.address, chunk=4,
                         retries=1)
    assert len(result.rendered) == len(result.ranges)
    assert_single_render(target, footage["rgb"], tmp_path)


def check_the_shipped_unit():
    """The systemd unit runs `dask worker` (as ExternalCluster does) and starts it
    again whenever it ends."""
    unit = pathlib.Path(__file__).resolve().parents[2] / "packaging" / "systemd" / \
        "tavrin-farm-worker@.service"
    text = unit.read_text()
    if shutil.which("systemd-analyze"):
        checked = subprocess.run(["systemd-analyze", "verify", str(unit)], capture_output=True,
                                 text=True)
        assert checked.returncode == 0, checked.stderr
    assert "\nRestart=always\n" in text
    command = re.search(r"^ExecStart=(.*)$", text, re.MULTILINE).group(1).split()
    assert command[:3] == ["/usr/bin/python3", "-m", "distributed.cli.dask_worker"]
    assert command[3:] == ["tcp://%I", "$TAVRIN_FARM_WORKER_OPTIONS"]


def parent_of(pid):
    with open("/proc/%d/stat" % pid) as handle:
        return int(handle.read().rsplit(")", 1)[1].split()[1])


@pytest.mark.parametrize("beside", [pytest.param(False, id="alone"),
                                    pytest.param(True, id="beside-an-unreachable-worker")])
def test_a_supervised_worker_killed_mid_job_comes_back_and_the_job_completes(
        external_cluster, footage, tmp_path, beside):
    """The worker the unit runs, started again whenever it ends as systemd's
    Restart= does; the whole `dask worker` (nanny and worker) killed in a range.
    It comes back as a new worker, which is checked and then takes the range
    again, also when the job began by leaving out a worker it could not reach."""
    check_the_shipped_unit()
    address = external_cluster.address
    if beside:
        external_cluster.add_workers(1, arguments=UNREACHABLE)
    unreachable = worker_addresses(address)
    external_cluster.add_workers(1, supervised=True)
    before = worker_addresses(address) - unreachable
    marker = tmp_path / "first-run-of-range"
    program = slow_program(tmp_path, [8], marker=str(marker))
    target = tmp_path / "farm" / "%04d.png"
    target.parent.mkdir()

    def kill_the_worker():
        wait_for(marker.exists, "the range to start")
        worker = int(marker.read_text())
        nanny = parent_of(worker)
        for pid in (nanny, worker):
            os.kill(pid, signal.SIGKILL)

    killer = threading.Thread(target=kill_the_worker)
    killer.start()
    result = farm.render(footage["rgb"], target, scheduler=address, chunk=4, tavrin_blur=program)
    killer.join()
    assert len(result.rendered) == len(result.ranges)
    assert_single_render(target, footage["rgb"], tmp_path)
    after = worker_addresses(address) - unreachable
    assert len(after) == 1 and after != before  # the supervisor's new worker rendered the rest
