#!/usr/bin/python3
"""Pitivi itself, headless under Xvfb, with a project whose clip carries
`tavrinmotionblur`: what its Effect Library lists and what its clip panel shows
for the effect's properties, with the element alone and beside the frei0r
module's element (as an install of both leaves them).

The clip (made with ffmpeg) and the project (made with GES) are made here; the
panel is read by the Pitivi plug-in in panel_probe/. Exits 77 (skipped) without
pitivi, xvfb-run or ffmpeg.

    pitivi_panel_check.py --gst-plugin-dir DIR --frei0r-dir DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
PROBE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "panel_probe")
PITIVI_TIMEOUT_S = 90
SCREEN = "-screen 0 1600x1000x24"

# The window and pane sizes Pitivi starts with, and the probe plug-in turned on.
PITIVI_CONF = """[main-window]
x = 0
y = 0
width = 1600
height = 1000
hpane-position = 400
main-hpane-position = 1000
vpane-position = 760

[plugins]
active-plugins = panel_probe
"""

# What Pitivi shows for the element's properties, as the other editors show
# them: the amount with two decimals.
EXPECTED_SETTINGS = {"Amount of Blur": "1.00", "High Quality": "on", "Look": "classic"}
EFFECT_NAME = "Tavrin Motion Blur"


def missing_programs():
    return [name for name in ("pitivi", "xvfb-run", "ffmpeg") if shutil.which(name) is None]


def make_clip(path):
    """One second of a moving test picture in Matroska (Motion JPEG: Pitivi
    takes it without a proxy, GStreamer's good plug-ins decode it)."""
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                    "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1",
                    "-c:v", "mjpeg", "-q:v", "3", path], check=True)


def make_project(clip_path, project_path, env):
    """A GES project: the clip on a layer with the element applied, its
    properties left at their defaults."""
    script = """
import sys, gi
gi.require_version("Gst", "1.0"); gi.require_version("GES", "1.0")
from gi.repository import Gst, GES
Gst.init(None); GES.init()
timeline = GES.Timeline.new_audio_video()
project = timeline.get_asset()
asset = GES.UriClipAsset.request_sync(Gst.filename_to_uri(sys.argv[1]))
project.add_asset(asset)
clip = timeline.append_layer().add_asset(asset, 0, 0, asset.get_duration(), GES.TrackType.VIDEO)
if not clip.add(GES.Effect.new("tavrinmotionblur")):
    sys.exit("GES did not take the effect")
if not project.save(timeline, Gst.filename_to_uri(sys.argv[2]), None, True):
    sys.exit("GES did not save the project")
"""
    subprocess.run([sys.executable, "-c", script, clip_path, project_path], env=env, check=True,
                   timeout=60)


def case_environment(root, gst_plugin_dir, frei0r_dir):
    """An environment of the case's own: its home, settings, GStreamer registry
    and frei0r folder, so that nothing installed on the machine (or another
    run's registry) changes what Pitivi finds."""
    home = os.path.join(root, "home")
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "GST_PLUGIN_PATH": gst_plugin_dir,
        "GST_REGISTRY": os.path.join(root, "gst-registry.bin"),
        "FREI0R_PATH": frei0r_dir,
        "TAVRIN_PROBE_OUTPUT": os.path.join(root, "panel.json"),
        "NO_AT_BRIDGE": "1",
    })
    for var in ("PITIVI_USER_CONFIG_DIR", "PITIVI_USER_DATA_DIR", "PITIVI_USER_CACHE_DIR"):
        env.pop(var, None)
    config_dir = os.path.join(env["XDG_CONFIG_HOME"], "pitivi")
    os.makedirs(config_dir)
    with open(os.path.join(config_dir, "pitivi.conf"), "w", encoding="utf-8") as conf:
        conf.write(PITIVI_CONF)
    shutil.copytree(PROBE_DIR, os.path.join(env["XDG_DATA_HOME"], "pitivi", "plugins",
                                            "panel_probe"))
    return env


def run_pitivi(project_path, env):
    """What the probe read from Pitivi's panels."""
    log_path = os.path.join(os.path.dirname(env["TAVRIN_PROBE_OUTPUT"]), "pitivi.log")
    with open(log_path, "w", encoding="utf-8") as log:
        subprocess.run(["xvfb-run", "-a", "-s", SCREEN, "pitivi", project_path], env=env,
                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                       timeout=PITIVI_TIMEOUT_S, check=False)
    if not os.path.exists(env["TAVRIN_PROBE_OUTPUT"]):
        with open(log_path, encoding="utf-8", errors="replace") as log:
            sys.exit("Pitivi ended without the probe's report; its output:\n" + log.read()[-4000:])
    with open(env["TAVRIN_PROBE_OUTPUT"], encoding="utf-8") as report:
        return json.load(report)


def check_panel(case, panel, errors):
    if "error" in panel:
        errors.append("%s: the probe failed: %s" % (case, panel["error"]))
        return
    effects = [e for e in panel["effects"] if e["bin_description"] == "tavrinmotionblur"]
    if len(effects) != 1:
        errors.append("%s: the clip panel shows %s" % (case, panel["effects"]))
        return
    settings = effects[0]["settings"]
    for label, shown in EXPECTED_SETTINGS.items():
        if settings.get(label) != shown:
            errors.append("%s: the clip panel shows %r for %r, not %r (all: %s)"
                          % (case, settings.get(label), label, shown, settings))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--gst-plugin-dir", required=True)
    parser.add_argument("--frei0r-dir", required=True)
    args = parser.parse_args()
    missing = missing_programs()
    if missing:
        print("skipped: %s not installed (tools/install-deps.sh installs them)"
              % ", ".join(missing))
        return SKIPPED

    errors = []
    with tempfile.TemporaryDirectory(prefix="tavrin-pitivi-") as tmp:
        clip_path = os.path.join(tmp, "clip.mkv")
        make_clip(clip_path)
        no_frei0r = os.path.join(tmp, "no-frei0r")
        os.makedirs(no_frei0r)
        # The element alone: listed and named "Tavrin Motion Blur". Beside the
        # frei0r module's element, whose long name is the same, Pitivi adds
        # each element's name to tell them apart.
        cases = [
            ("element alone", no_frei0r, [EFFECT_NAME], EFFECT_NAME),
            ("element and frei0r module", args.frei0r_dir,
             [EFFECT_NAME + " Tavrinmotionblur",
              EFFECT_NAME + " Frei0R-Filter-Tavrin-Motion-Blur"],
             EFFECT_NAME + " Tavrinmotionblur"),
        ]
        for case, frei0r_dir, library_names, panel_name in cases:
            root = os.path.join(tmp, case.replace(" ", "-"))
            os.makedirs(root)
            env = case_environment(root, os.path.abspath(args.gst_plugin_dir),
                                   os.path.abspath(frei0r_dir))
            project_path = os.path.join(root, "project.xges")
            make_project(clip_path, project_path, env)
            panel = run_pitivi(project_path, env)
            check_panel(case, panel, errors)
            listed = [name for name in panel.get("library", []) if name.startswith(EFFECT_NAME)]
            if sorted(listed) != sorted(library_names):
                errors.append("%s: the Effect Library lists %s, not %s"
                              % (case, listed, library_names))
            shown = [e["name"] for e in panel.get("effects", [])]
            if shown != [panel_name]:
                errors.append("%s: the clip panel names the effect %s, not %r"
                              % (case, shown, panel_name))
            print("%s: the Effect Library lists %s; the clip panel shows %s"
                  % (case, listed, json.dumps(panel.get("effects"))))
    for error in errors:
        print("FAILED " + error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
