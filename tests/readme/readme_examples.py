#!/usr/bin/python3
"""Runs the README's examples under "Using it" as written, in a shell that has
sourced the build's env.sh (as the README says), on clips made here: every sh
block and the Python block must succeed. Blocks that need a display or a
cluster (a --scheduler address) are left out, and say so; a pipeline that
shows a window (autovideosink) runs into fakesink.

Usage: readme_examples.py README BUILD_DIR"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

NEEDS_MORE = ("--scheduler tcp://",)
# A window cannot be shown here: the pipeline runs into a sink that shows nothing.
HEADLESS = {"autovideosink": "fakesink"}


def blocks(readme):
    """(language, text) of each fenced block after the "## Using it" heading, up
    to the next "## " heading."""
    text = open(readme, encoding="utf-8").read()
    section = text.split("\n## Using it\n", 1)[1].split("\n## ", 1)[0]
    return re.findall(r"```(sh|python)\n(.*?)```", section, re.S)


def make_clips(folder):
    """The files the examples read: videos of moving texture, a numbered PNG
    sequence, long enough for --start 100 --count 50."""
    def ffmpeg(*arguments):
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=96x64:rate=25:duration=6.4"] + list(arguments),
                       cwd=folder, check=True)
    ffmpeg("shot.mp4")
    ffmpeg("in.mp4")
    ffmpeg("-c:v", "ffv1", "plate.mov")
    ffmpeg("-c:v", "ffv1", "fg.mov")
    os.mkdir(os.path.join(folder, "shot"))
    ffmpeg("-frames:v", "12", "shot/%04d.png")


def main(readme, build):
    env_script = os.path.abspath(os.path.join(build, "env.sh"))
    folder = tempfile.mkdtemp(prefix="tavrin-readme-")
    failures = 0
    try:
        make_clips(folder)
        for language, text in blocks(readme):
            first_line = text.strip().splitlines()[0]
            if language == "python":
                first_line = "the Python example"
            if any(marker in text for marker in NEEDS_MORE):
                print("skipped (needs a cluster): " + first_line)
                continue
            for shown, headless in HEADLESS.items():
                text = text.replace(shown, headless)
            if language == "python":
                script = ". '%s' && exec /usr/bin/python3 -c \"$0\"" % env_script
                command = ["bash", "-c", script, text]
            else:
                command = ["bash", "-c", "set -e; . '%s'\n%s" % (env_script, text)]
            run = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if run.returncode == 0:
                print("ok - " + first_line)
            else:
                failures += 1
                print("FAILED (exit %d) - %s\n%s" % (run.returncode, first_line, run.stdout[-3000:]))
    finally:
        shutil.rmtree(folder)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
