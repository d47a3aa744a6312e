"""tavrin.farm on a real local Dask cluster of three worker processes, against
single tavrin-blur runs on footage the tests make with FFmpeg."""

import hashlib
import os
import signal
import stat
import subprocess
import sys
import threading
import time

import pytest

from tavrin import farm

TAVRIN_BLUR = farm.find_renderer()
WORKERS = 3
SEQUENCE_FRAMES = 23


def ffmpeg(*arguments):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + list(arguments), check=True)


@pytest.fixture(scope="module")
def cluster():
    from distributed import LocalCluster
    with LocalCluster(n_workers=WORKERS, threads_per_worker=1, processes=True,
                      dashboard_address=None) as local:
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
    names = {"amount": "-a", "quality": "-q", "host_version": "--host-version", "fps": "--fps",
             "start": "--start", "count": "--count", "motion_from": "-m"}
    arguments = []
    for key, value in options.items():
        if key == "shared_buffer":
            arguments.append("--shared-buffer")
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


VIDEO_CASES = [
    # input, output, options: Ut Video joined by copying; H.264 with audio, also for
    # part of the clip (the audio then cut as a single run cuts it, also where
    # --count asks for more frames than there are); QuickTime Animation from a shot
    # with alpha; H.264 at an NTSC rate from a sequence.
    pytest.param("clip", "out.mkv", {}, id="clip-to-mkv"),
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
    farm.render(footage[source], farm_output, scheduler=cluster, chunk=4, **options)
    single_render(footage[source], single_output, *option_list(options))
    assert decoded(farm_output) == decoded(single_output)
    assert sorted(os.listdir(tmp_path)) == sorted([farm_output.name, single_output.name])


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
    single = tmp_path / "single" / output
    single.parent.mkdir(parents=True)
    single_render(footage["rgb"], single)
    if output.endswith(".png"):
        assert files_of(target.parent) == files_of(single.parent)
    else:
        assert decoded(target) == decoded(single)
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
    (["--shared-buffer", "--host-version", "13"], "needs --host-version below 12"),
    (["--start", "99"], "--start 99 is past the end"),
    (["--chunk", "5"], "not a video file type that can be written"),
]


@pytest.mark.parametrize("arguments,message", USAGE_CASES)
def test_bad_options_are_refused_before_any_render(footage, tmp_path, capsys, arguments, message):
    output = tmp_path / ("out.txt" if "video file type" in message else "out.mkv")
    status = farm.main(arguments + [footage["rgb"], str(output)])
    assert status in (1, 2)
    assert message in capsys.readouterr().err
    assert os.listdir(tmp_path) == []
