#!/usr/bin/env bash
# Builds the Debian package of this build (cpack -G DEB), checks what it holds
# (dpkg-deb), installs it with dpkg and checks that every installed part works
# from where it is installed, with no environment variable pointing at it: the
# program, the Python module under Debian's /usr/bin/python3, the frei0r filter
# in FFmpeg, GStreamer and MLT, the man page and the bash completion. Then it is
# purged and nothing of it may stay.
#
# The machine is left as it was found. By default the package is installed into
# a private view of the system: a mount namespace of this test (unshare) where
# /usr, /etc and /var are overlays whose changes live in memory and end with the
# test; the system's own files and dpkg database are never written. Only with
# TAVRIN_SYSTEM_TESTS=1 (which .ci/run sets) is it installed into this system
# itself, one run at a time. A dpkg lock that another program holds is waited
# for (TAVRIN_DPKG_LOCK_WAIT seconds, default 180), then reported as a skip.
# Usage: deb_package_test.sh BUILD_DIR VERSION
# Exit 77 (skipped, with the reason) when not root, without dpkg, when a
# tavrin-blur is installed already (it is not replaced), when no private view
# can be made here, or when dpkg's lock stays held.
set -uo pipefail

skip() { echo "skipped: $*"; exit 77; }
lock_wait=${TAVRIN_DPKG_LOCK_WAIT:-180}

passed=0
failed=0
check() {
  local name=$1; shift
  if "$@" > "$work/check.log" 2>&1; then
    echo "ok - $name"; passed=$((passed + 1))
  else
    echo "FAILED - $name"; sed 's/^/    /' "$work/check.log" | tail -n 20; failed=$((failed + 1))
  fi
}
# Nothing from the build's or the user's environment: the installed parts alone.
plain() { env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 "$@"; }

# Whether LOG tells of dpkg's lock held by another program.
lock_was_held() { grep -qiE 'lock (was )?(is )?locked by another process|database is locked|could not get lock|unable to acquire the dpkg' "$1"; }

# Runs dpkg ARGS with its output in LOG. While another program holds dpkg's lock
# the call is tried again, for lock_wait seconds in all; then the test is skipped.
# A database that another run left half-changed is the machine's state, not the
# project's: a skip too.
run_dpkg() {
  local log=$1; shift
  local deadline=$((SECONDS + lock_wait))
  while :; do
    dpkg "$@" > "$log" 2>&1 && return 0
    if grep -q 'dpkg was interrupted' "$log"; then
      skip "dpkg's database is mid-change (dpkg was interrupted; 'dpkg --configure -a' mends it)"
    fi
    lock_was_held "$log" || return 1
    [ "$SECONDS" -lt "$deadline" ] || skip "dpkg's lock stayed held by another program for ${lock_wait} s: $(grep -iE 'lock' "$log" | head -n 1)"
    sleep 2
  done
}

# Waits while a program of the system holds dpkg's lock (its database may be
# changing under the private view's copy), for lock_wait seconds; then skips.
wait_for_system_dpkg() {
  command -v lslocks > /dev/null || return 0
  local deadline=$((SECONDS + lock_wait))
  while lslocks --noheadings --output PATH 2> /dev/null | grep -qE '^/var/lib/dpkg/lock(-frontend)?$'; do
    [ "$SECONDS" -lt "$deadline" ] || skip "dpkg's lock stayed held by another program for ${lock_wait} s (lslocks)"
    sleep 2
  done
}

skip_if_installed_already() {
  if dpkg-query -W -f '${Status}' tavrin-blur 2> /dev/null | grep -q installed; then
    skip "a tavrin-blur package is installed already; it is not replaced"
  fi
  [ -e /usr/bin/tavrin-blur ] && skip "/usr/bin/tavrin-blur exists and is not from the package"
  return 0
}

# What the package holds, read from the file alone: its fields, and every file
# under /usr, the parts the checks below use among them.
check_package_file() {
  local deb=$1 version=$2
  check "dpkg-deb: package tavrin-blur, version $version" bash -c "
    [ \"\$(dpkg-deb -f '$deb' Package)\" = tavrin-blur ] && [ \"\$(dpkg-deb -f '$deb' Version)\" = '$version' ]"
  dpkg-deb -c "$deb" | awk '{ print $6 }' > "$work/contents.txt"
  check "dpkg-deb: every file is under /usr" bash -c "! grep -vE '^\./(usr(/.*)?)?$' '$work/contents.txt'"
  local part
  for part in ./usr/bin/tavrin-blur ./usr/lib/tavrin/ ./usr/lib/python3/dist-packages/tavrin/__init__.py \
      ./usr/lib/frei0r-1/tavrin_motion_blur.so ./usr/share/man/man1/tavrin-blur.1.gz; do
    check "dpkg-deb: holds $part" grep -qxF "$part" "$work/contents.txt"
  done
}

# Installs DEB, checks every installed part, purges it and checks that nothing
# stays. `installed` tells the caller's clean-up whether to purge.
install_and_check() {
  local deb=$1 version=$2
  run_dpkg "$work/install.log" -i "$deb" || { cat "$work/install.log"; run_dpkg "$work/purge.log" --purge tavrin-blur; exit 1; }
  installed=1

  check "tavrin-blur --version" bash -c "[ \"\$(env -i PATH=/usr/bin:/bin tavrin-blur --version)\" = 'tavrin-blur $version' ]"
  check "tavrin-blur --demo from /usr/bin with the installed module" \
    plain bash -c "cd '$work' && tavrin-blur --quiet --demo demo.mkv && test -s demo.mkv && test -s demo-before-after.png"
  check "tavrin-blur --about loads /usr/lib/tavrin" plain bash -c "tavrin-blur --about | grep -q 'Tavrin Motion Blur'"

  check "Debian's python3 imports tavrin from dist-packages and renders" plain bash -c "cd '$work' && /usr/bin/python3 -c '
import numpy as np, tavrin
assert tavrin.__file__.startswith(\"/usr/lib/python3/dist-packages/tavrin/\"), tavrin.__file__
assert tavrin.__version__ == \"$version\", tavrin.__version__
previous = np.zeros((48, 64, 3), np.uint8)
previous[10:30, 10:30] = 200
current = np.roll(previous, 4, axis=1)
assert not np.array_equal(tavrin.blur(current, previous, amount=2.0), current)
'"

  check "ffmpeg -vf frei0r=filter_name=tavrin_motion_blur" plain bash -c "cd '$work' &&
    ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 -vf 'frei0r=filter_name=tavrin_motion_blur:filter_params=0.5|y' -f framemd5 blurred.md5 &&
    ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 -f framemd5 plain.md5 &&
    [ \$(grep -vc '^#' blurred.md5) -eq 10 ] && ! cmp -s blurred.md5 plain.md5"

  if command -v gst-launch-1.0 > /dev/null; then
    check "gst-launch-1.0 ... frei0r-filter-tavrin-motion-blur ..." plain \
      gst-launch-1.0 -q videotestsrc num-buffers=10 pattern=ball ! video/x-raw,width=160,height=120 ! \
      videoconvert ! frei0r-filter-tavrin-motion-blur amount-of-blur=0.5 ! videoconvert ! fakesink
    check "gst-launch-1.0 ... tavrinmotionblur ... from GStreamer's own plug-in folder" plain \
      env -u GST_PLUGIN_PATH GST_REGISTRY="$work/gst-registry.bin" gst-launch-1.0 -q \
      videotestsrc num-buffers=10 pattern=ball ! video/x-raw,width=160,height=120 ! \
      tavrinmotionblur amount=2.5 look=refined ! fakesink
  else
    echo "(no gst-launch-1.0: the GStreamer line is not checked)"
  fi

  if command -v melt > /dev/null; then
    check "melt lists frei0r.tavrin_motion_blur and reads its metadata" plain bash -c "
      melt -query filter=frei0r.tavrin_motion_blur 2>&1 | grep -q 'Amount of Blur'"
  fi
  mlt_modules=$(pkg-config --variable=moduledir mlt-framework-7 2> /dev/null || true)
  if command -v melt > /dev/null && [ -n "$mlt_modules" ] && [ -e "$mlt_modules/libmlttavrin.so" ]; then
    check "melt -chain ... -link tavrin_motion_blur blurs every frame" plain bash -c "cd '$work' &&
      ffmpeg -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=0.4 -c:v ffv1 clip.mkv &&
      melt -silent -quiet -chain clip.mkv -link tavrin_motion_blur amount=5 -consumer avformat:linked.mkv vcodec=ffv1 &&
      ffmpeg -v error -i linked.mkv -map 0:v -f framemd5 linked.md5 && ffmpeg -v error -i clip.mkv -map 0:v -f framemd5 clip.md5 &&
      [ \$(grep -vc '^#' linked.md5) -eq 10 ] &&
      [ \$(grep -v '^#' linked.md5 | cut -d, -f6 | sort -u | comm -12 - <(grep -v '^#' clip.md5 | cut -d, -f6 | sort -u) | wc -l) -eq 0 ]"
    check "melt lists the filter tavrin_motion_blur_file and reads its metadata" plain bash -c "
      melt -query filter=tavrin_motion_blur_file 2>&1 | grep -q 'Amount of Blur'"
    check "Kdenlive's effect for the MLT filter is installed" \
      test -s /usr/share/kdenlive/effects/tavrin_motion_blur_file.xml
    check "Shotcut's panel for the MLT link (metadata and panel) is installed" \
      test -s /usr/share/shotcut/qml/filters/tavrin_motion_blur_link/meta.qml -a \
           -s /usr/share/shotcut/qml/filters/tavrin_motion_blur_link/ui.qml
  else
    echo "(no melt or no MLT module built: the MLT link is not checked)"
  fi
  check "Kdenlive's effect description is installed" test -s /usr/share/kdenlive/effects/frei0r_tavrin_motion_blur.xml
  check "Shotcut's filter (metadata and panel) is installed" \
    test -s /usr/share/shotcut/qml/filters/tavrin_motion_blur/meta.qml -a \
         -s /usr/share/shotcut/qml/filters/tavrin_motion_blur/ui.qml

  check "man tavrin-blur opens" plain bash -c "MANPAGER=cat MANWIDTH=80 man tavrin-blur | grep -q 'Amount of Blur'"
  if [ -f /usr/share/bash-completion/bash_completion ]; then
    check "bash completes tavrin-blur's options and values" plain bash -c '
      source /usr/share/bash-completion/bash_completion
      _completion_loader tavrin-blur
      COMP_WORDS=(tavrin-blur --qual); COMP_CWORD=1; COMP_LINE="tavrin-blur --qual"; COMP_POINT=${#COMP_LINE}
      _tavrin_blur tavrin-blur --qual tavrin-blur
      [ "${COMPREPLY[*]}" = "--quality" ] || { echo "options: ${COMPREPLY[*]}"; exit 1; }
      COMP_WORDS=(tavrin-blur --quality ""); COMP_CWORD=2; COMP_LINE="tavrin-blur --quality "; COMP_POINT=${#COMP_LINE}
      _tavrin_blur tavrin-blur "" --quality
      [ "${COMPREPLY[*]}" = "high low" ] || { echo "values: ${COMPREPLY[*]}"; exit 1; }'
  fi

  # Removing it leaves nothing behind, byte code included.
  /usr/bin/python3 -c 'import tavrin' > /dev/null 2>&1
  run_dpkg "$work/purge.log" --purge tavrin-blur
  installed=0
  check "dpkg --purge removes every file" bash -c "cat '$work/purge.log'; ! grep -q 'not empty' '$work/purge.log' &&
  [ ! -e /usr/bin/tavrin-blur ] && [ ! -e /usr/lib/python3/dist-packages/tavrin ] && [ ! -e /usr/lib/tavrin ] &&
  [ ! -e /usr/lib/frei0r-1/tavrin_motion_blur.so ] &&
  [ ! -e \"\$(pkg-config --variable=pluginsdir gstreamer-1.0)/libgsttavrinmotionblur.so\" ] &&
  [ -z \"$mlt_modules\" -o ! -e \"$mlt_modules/libmlttavrin.so\" ]"
}

# In the test's own mount namespace: /usr, /etc and /var become overlays whose
# upper layers are on a tmpfs of the namespace, so that dpkg's writes (files,
# database, log, triggers) end with it. Exit 77 when the overlays cannot be made.
make_private_view() {
  local view=$work/view dir
  mount -t tmpfs -o mode=0700 tavrin-deb-test "$view" 2> "$work/mount.log" ||
    skip "no private view of the system can be made here ($(head -n 1 "$work/mount.log")); TAVRIN_SYSTEM_TESTS=1 installs into this system"
  for dir in usr etc var; do
    mkdir -p "$view/$dir/upper" "$view/$dir/work"
    mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$view/$dir/upper,workdir=$view/$dir/work" "/$dir" \
      2> "$work/mount.log" ||
      skip "no private view of the system can be made here (overlay on /$dir: $(head -n 1 "$work/mount.log")); TAVRIN_SYSTEM_TESTS=1 installs into this system"
  done
}

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# Inside the private view (run by this script through unshare): WORK DEB VERSION
# and the counts of the checks so far.
if [ "${1:-}" = "--in-private-view" ]; then
  work=$2
  passed=$5
  failed=$6
  installed=0
  make_private_view
  skip_if_installed_already
  install_and_check "$3" "$4"
  finish
  exit
fi

build=$1
version=$2
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg > /dev/null && command -v dpkg-deb > /dev/null && command -v cpack > /dev/null ||
  skip "no dpkg, dpkg-deb or cpack"

work=$(mktemp -d)
installed=0
ours=/var/lib/tavrin-deb-test.installed
cleanup() {
  if [ "$installed" -eq 1 ]; then run_dpkg "$work/purge.log" --purge tavrin-blur || cat "$work/purge.log"; fi
  [ "${TAVRIN_SYSTEM_TESTS:-}" = 1 ] && rm -f "$ours"
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/view"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package") \
  > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/package/tavrin-blur_"$version"_*.deb) || { cat "$work/cpack.log"; exit 1; }
check_package_file "$deb" "$version"

# One run at a time on this machine, in either mode: a run into this system
# changes what a private view of it shows.
exec 9> /run/lock/tavrin-deb-test.lock
flock 9

if [ "${TAVRIN_SYSTEM_TESTS:-}" != 1 ]; then
  command -v unshare > /dev/null ||
    skip "no unshare for a private view of the system; TAVRIN_SYSTEM_TESTS=1 installs into this system"
  wait_for_system_dpkg
  echo "(installed into a private view of the system; TAVRIN_SYSTEM_TESTS=1 installs into this system)"
  unshare --mount --propagation private bash "$0" --in-private-view "$work" "$deb" "$version" \
    "$passed" "$failed"
  exit
fi

# Into this system. A package that a run of this test installed and could not
# remove (it was killed) is removed first; any other is left alone.
if [ -e "$ours" ]; then
  run_dpkg "$work/purge.log" --purge tavrin-blur
  rm -f "$ours"
fi
skip_if_installed_already
touch "$ours"
install_and_check "$deb" "$version"
finish
