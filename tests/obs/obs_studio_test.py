"""OBS Studio with the filter, for real: OBS (under Xvfb, Mesa's software GL)
plays a lossless clip this test makes through a media source with the filter
and records it losslessly (Ut Video, RGB); every recorded frame must then be
tavrin-blur's render of the same frame, byte for byte, or (a frame the filter
passed through, which it counts in OBS's log) the frame as it came. Run for
each look. Exits 77 (skipped) when obs, xvfb-run or ffmpeg is missing.

Usage: obs_studio_test.py --module-dir DIR --blur TAVRIN_BLUR
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

import numpy as np

WIDTH, HEIGHT, RATE, FRAMES = 320, 240, 30, 60
SKIPPED = 77


def run(arguments, **options):
    return subprocess.run(arguments, check=True, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **options)


def raw_frames(path):
    """The frames of a video or an image sequence as height x width x RGB."""
    out = run(["ffmpeg", "-loglevel", "error", "-i", path, "-f", "rawvideo",
               "-pix_fmt", "rgb24", "-"]).stdout
    return np.frombuffer(out, np.uint8).reshape(-1, HEIGHT, WIDTH, 3)


def write_config(home, clip, recordings, look):
    config = os.path.join(home, ".config", "obs-studio")
    profile = os.path.join(config, "basic", "profiles", "Test")
    scenes = os.path.join(config, "basic", "scenes")
    os.makedirs(profile)
    os.makedirs(scenes)
    with open(os.path.join(config, "global.ini"), "w") as f:
        # FirstRun: no first-run wizard; no question when it is stopped recording.
        f.write("[General]\nFirstRun=true\nConfirmOnExit=false\n[Basic]\nProfile=Test\nProfileDir=Test\n"
                "SceneCollection=Test\nSceneCollectionFile=Test\n")
    with open(os.path.join(profile, "basic.ini"), "w") as f:
        # The canvas is the clip's size and rate, drawn as RGB, recorded losslessly.
        f.write(f"[General]\nName=Test\n[Video]\nBaseCX={WIDTH}\nBaseCY={HEIGHT}\n"
                f"OutputCX={WIDTH}\nOutputCY={HEIGHT}\nFPSType=0\nFPSCommon={RATE}\n"
                "ScaleType=point\nColorFormat=RGB\nColorSpace=sRGB\nColorRange=Full\n"
                f"[Output]\nMode=Simple\n[SimpleOutput]\nFilePath={recordings}\n"
                "RecQuality=Lossless\n")
    item = {"name": "Clip", "id": 1, "visible": True, "pos": {"x": 0.0, "y": 0.0},
            "scale": {"x": 1.0, "y": 1.0}, "align": 5, "bounds_type": 0,
            "scale_filter": "point"}
    blur = {"id": "tavrin_motion_blur", "versioned_id": "tavrin_motion_blur",
            "name": "Motion Blur",
            "settings": {"amount": 1.0, "high_quality": False, "look": look}}
    clip_source = {"id": "ffmpeg_source", "versioned_id": "ffmpeg_source", "name": "Clip",
                   "settings": {"local_file": clip, "is_local_file": True, "looping": False,
                                "restart_on_activate": True, "hw_decode": False},
                   "filters": [blur]}
    scene = {"id": "scene", "versioned_id": "scene", "name": "Scene",
             "settings": {"id_counter": 1, "items": [item]}}
    collection = {"name": "Test", "current_scene": "Scene", "current_program_scene": "Scene",
                  "scene_order": [{"name": "Scene"}], "sources": [scene, clip_source]}
    with open(os.path.join(scenes, "Test.json"), "w") as f:
        json.dump(collection, f)


# OBS under Mesa's software GL now and then dies of a signal while it starts on
# a loaded machine, before any frame reaches the filter: such a start is tried
# again, a few times; any other failure is the test's.
OBS_STARTS = 3


def run_obs(script, environment, work, recordings):
    for start in range(1, OBS_STARTS + 1):
        try:
            return run(["xvfb-run", "-a", "bash", "-c", script], env=environment, timeout=120,
                       cwd=work).stdout.decode(errors="replace")
        except subprocess.CalledProcessError as failure:
            died_of_a_signal = failure.returncode > 128 or failure.returncode < 0
            if not died_of_a_signal or start == OBS_STARTS:
                raise
            print(f"OBS died of a signal (status {failure.returncode}) at start {start}; "
                  "starting it again")
            for name in os.listdir(recordings):
                os.remove(os.path.join(recordings, name))
    raise AssertionError("unreachable")


def record(work, module_dir, clip, look):
    """Runs OBS until the clip has played, stops it (SIGINT: OBS closes the
    recording), and returns the recording's path and OBS's log."""
    home = os.path.join(work, "home-" + look)
    recordings = os.path.join(work, "recordings-" + look)
    os.makedirs(recordings)
    write_config(home, clip, recordings, look)
    environment = dict(os.environ, HOME=home, LIBGL_ALWAYS_SOFTWARE="1",
                       OBS_PLUGINS_PATH=os.path.abspath(module_dir),
                       OBS_PLUGINS_DATA_PATH=os.path.join(work, "no-data"))
    # Job control on: a background job of a shell without it ignores SIGINT.
    script = ("set -m; obs --startrecording --disable-updater --disable-shutdown-check "
              "--collection Test --profile Test & obs=$!; sleep 12; kill -INT $obs; wait $obs")
    log = run_obs(script, environment, work, recordings)
    recorded = [os.path.join(recordings, name) for name in os.listdir(recordings)]
    assert len(recorded) == 1, f"OBS recorded {recorded}:\n{log}"
    return recorded[0], log


def passed_through_count(log):
    """The filter's tally in OBS's log, written when the filter goes."""
    tally = re.search(r"\[tavrin_motion_blur\] 'Motion Blur': (\d+) frames, (\d+) blurred, "
                      r"(\d+) passed through unblurred for not being ready in time", log)
    assert tally, "no tally of the filter in OBS's log:\n" + log
    return int(tally.group(3))


def check_look(work, module_dir, blur, clip, source, look):
    reference_dir = os.path.join(work, "reference-" + look)
    os.makedirs(reference_dir)
    run([blur, "--quiet", "--quality", "low", "--look", look, clip,
         os.path.join(reference_dir, "%04d.png")])
    reference = raw_frames(os.path.join(reference_dir, "%04d.png"))
    recording, log = record(work, module_dir, clip, look)
    assert "tavrin-motion-blur.so" in log, "OBS did not load the module:\n" + log
    assert "filter: 'Motion Blur' (tavrin_motion_blur)" in log, log
    recorded = raw_frames(recording)
    blurred, unblurred, last = 0, 0, -1
    distinct = [f for i, f in enumerate(recorded) if i == 0 or not np.array_equal(f, recorded[i - 1])]
    for frame in distinct:
        if not frame.any():
            continue  # the media source's blank picture before and after the clip
        # Blurred frames are tavrin-blur's from the second on (the first one of
        # a live stream has no frame before it), in order.
        match = [k for k in range(1, FRAMES) if np.array_equal(frame, reference[k])]
        if match:
            assert match[0] > last, f"{look}: frame {match[0]} after frame {last}"
            last = match[0]
            blurred += 1
            continue
        as_came = [k for k in range(FRAMES) if np.array_equal(frame, source[k])]
        assert as_came, f"{look}: a recorded frame is neither blurred nor as it came"
        unblurred += 1
    # The first frame passes through as it starts the stream, and the refined
    # look's second (nothing before it is ready yet); any other passed through
    # is one counted in the log as not ready in time.
    starting = 1 if look == "classic" else 2
    assert blurred >= FRAMES // 2, f"{look}: only {blurred} blurred frames recorded"
    assert unblurred <= starting + passed_through_count(log), log
    print(f"{look}: {blurred} frames equal to tavrin-blur's, {unblurred} passed through")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--module-dir", required=True)
    parser.add_argument("--blur", required=True)
    options = parser.parse_args()
    for program in ("obs", "xvfb-run", "ffmpeg"):
        if shutil.which(program) is None:
            print(f"skipped: {program} is not installed")
            return SKIPPED
    with tempfile.TemporaryDirectory(prefix="tavrin-obs-") as work:
        clip = os.path.join(work, "clip.mkv")
        # Lossless RGBA (PNG in Matroska): OBS's media source hands the filter
        # RGBA frames, which it converts without loss.
        run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
             f"testsrc2=size={WIDTH}x{HEIGHT}:rate={RATE}", "-frames:v", str(FRAMES),
             "-pix_fmt", "rgba", "-c:v", "png", clip])
        source = raw_frames(clip)
        for look in ("classic", "refined"):
            check_look(work, options.module_dir, options.blur, clip, source, look)
    return 0


if __name__ == "__main__":
    sys.exit(main())
