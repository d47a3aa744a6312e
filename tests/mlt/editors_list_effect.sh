#!/bin/sh
# Shotcut and Kdenlive, run for real under Xvfb (each in a home folder of its
# own), list the effect of this build's MLT module:
# - Shotcut reads filter folders only beside its own program, so the test runs
#   a copy of /usr/bin/shotcut from a scratch prefix whose share/shotcut holds
#   Shotcut's own folders and the link's and the frei0r filter's; its log says
#   `added link "<name>"` for each link it lists.
# - Kdenlive reads effect files from XDG_DATA_DIRS and, as a debug message,
#   logs `plugin not available: "<service>"` for every effect whose MLT service
#   is missing, one line after another, then goes on to other work. A control
#   effect for a missing service shows that the check ran; the first other line
#   after its line shows that the check is over.
# Usage: editors_list_effect.sh MODULE YAML_DIR SHOTCUT_DIR KDENLIVE_EFFECT
# Exits 77 (skipped) without shotcut, kdenlive, xvfb-run or dbus-run-session.
set -eu
module=$1 yaml_dir=$2 shotcut_dir=$3 kdenlive_effect=$4
link_name='Tavrin Motion Blur (every frame)'
filter_service=tavrin_motion_blur_file

for program in shotcut kdenlive xvfb-run dbus-run-session; do
  command -v "$program" > /dev/null || { echo "skipped: no $program"; exit 77; }
done

scratch=$(mktemp -d)
editor_group=
cleanup() {
  [ -z "$editor_group" ] || kill -- "-$editor_group" 2> /dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Links to every entry of folder $1 in folder $2, except $3.
link_entries() {
  mkdir -p "$2"
  for entry in "$1"/*; do
    [ "$(basename "$entry")" = "${3:-}" ] || ln -s "$entry" "$2/"
  done
}

# MLT's module and data folders with this build's module and YAML.
mlt_modules=$(pkg-config --variable=moduledir mlt-framework-7)
mlt_data=$(pkg-config --variable=mltdatadir mlt-framework-7)
link_entries "$mlt_modules" "$scratch/mlt-modules" libmlttavrin.so
cp "$module" "$scratch/mlt-modules/"
link_entries "$mlt_data" "$scratch/mlt-data" tavrin
cp -r "$yaml_dir" "$scratch/mlt-data/tavrin"
export MLT_REPOSITORY="$scratch/mlt-modules" MLT_DATA="$scratch/mlt-data"
# Kdenlive keeps a lock in the temporary folder while it starts and, finding
# one, asks whether to reset its settings: each run has a folder of its own.
export XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch/tmp" QT_QPA_PLATFORM=xcb
mkdir "$TMPDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The log has a line matching $1.
logged() { grep -q -- "$1" "$scratch/log"; }

# Kdenlive's log has a line other than "plugin not available" after the control's.
kdenlive_checked_effects() {
  awk '/plugin not available: "tavrin_missing_control"/ { seen = 1; next }
       seen && !/^plugin not available/ && !/^ALSA/ { found = 1 }
       END { exit !found }' "$scratch/log"
}

# Runs "$@" in a session of its own with its output in $scratch/log until the
# check $1 (with argument $2) holds (waiting at most about 5 minutes on a loaded
# machine), then ends it; fails if it never holds.
run_until() {
  check=$1 argument=$2; shift 2
  : > "$scratch/log"
  setsid "$@" > "$scratch/log" 2>&1 &
  editor_group=$!
  tries=0
  until "$check" "$argument"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 300 ] || ! kill -0 "$editor_group" 2> /dev/null; then
      echo "never held: $check $argument"; tail -20 "$scratch/log"; return 1
    fi
    sleep 1
  done
  kill -- "-$editor_group" 2> /dev/null || true
  wait "$editor_group" 2> /dev/null || true
  editor_group=
}

# Shotcut.
prefix="$scratch/shotcut"
mkdir -p "$prefix/bin"
cp /usr/bin/shotcut "$prefix/bin/"
link_entries /usr/share/shotcut "$prefix/share/shotcut" qml
link_entries /usr/share/shotcut/qml "$prefix/share/shotcut/qml" filters
link_entries /usr/share/shotcut/qml/filters "$prefix/share/shotcut/qml/filters"
cp -r "$shotcut_dir"/* "$prefix/share/shotcut/qml/filters/"
HOME="$scratch/shotcut-home" run_until logged "added link \"$link_name\"" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$prefix/bin/shotcut" --noupgrade
echo "Shotcut lists the link \"$link_name\""

# Kdenlive.
effects="$scratch/kdenlive-data/kdenlive/effects"
mkdir -p "$effects"
cp "$kdenlive_effect" "$effects/"
sed "s/\"$filter_service\"/\"tavrin_missing_control\"/g" "$kdenlive_effect" > "$effects/control.xml"
HOME="$scratch/kdenlive-home" XDG_DATA_DIRS="$scratch/kdenlive-data:/usr/share" \
  QT_LOGGING_RULES='*.debug=true;qt.*=false;kf.*=false' run_until kdenlive_checked_effects "" \
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" kdenlive
if grep -q "plugin not available: \"$filter_service\"" "$scratch/log"; then
  echo "Kdenlive does not list $filter_service"; exit 1
fi
echo "Kdenlive lists the effect $filter_service"
