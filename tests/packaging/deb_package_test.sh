#!/usr/bin/env bash
# Builds the Debian package of this build (cpack -G DEB), installs it with dpkg
# and checks that every installed part works from where it is installed, with no
# environment variable pointing at it: the program, the Python module under
# Debian's /usr/bin/python3, the frei0r filter in FFmpeg, GStreamer and MLT, the
# man page and the bash completion. The package is purged afterwards.
# Usage: deb_package_test.sh BUILD_DIR VERSION
# Exit 77 (skipped) when not root, without dpkg, or when a tavrin-blur is
# installed already (it is not replaced).
set -uo pipefail
build=$1
version=$2

skip() { echo "skipped: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
command -v dpkg > /dev/null && command -v cpack > /dev/null || skip "no dpkg or cpack"

# One run at a time on this machine. A package that a run of this test installed
# and could not remove (it was killed) is removed first; any other is left alone.
exec 9> /run/lock/tavrin-deb-test.lock
flock 9
ours=/var/lib/tavrin-deb-test.installed
if [ -e "$ours" ]; then
  dpkg --purge tavrin-blur > /dev/null 2>&1
  rm -f "$ours"
fi
if dpkg-query -W -f '${Status}' tavrin-blur 2> /dev/null | grep -q installed; then
  skip "a tavrin-blur package is installed already; it is not replaced"
fi
[ -e /usr/bin/tavrin-blur ] && skip "/usr/bin/tavrin-blur exists and is not from the package"

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then dpkg --purge tavrin-blur > "$work/purge.log" 2>&1 || cat "$work/purge.log"; fi
  rm -f "$ours"
  rm -rf "$work"
}
trap cleanup EXIT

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
mkdir -p "$work/home"

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package") \
  > "$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/package/tavrin-blur_"$version"_*.deb) || { cat "$work/cpack.log"; exit 1; }
touch "$ours"
dpkg -i "$deb" > "$work/install.log" 2>&1 || { cat "$work/install.log"; dpkg --purge tavrin-blur > /dev/null 2>&1; exit 1; }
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
dpkg --purge tavrin-blur > "$work/purge.log" 2>&1
installed=0
check "dpkg --purge removes every file" bash -c "cat '$work/purge.log'; ! grep -q 'not empty' '$work/purge.log' &&
  [ ! -e /usr/bin/tavrin-blur ] && [ ! -e /usr/lib/python3/dist-packages/tavrin ] && [ ! -e /usr/lib/tavrin ] &&
  [ ! -e /usr/lib/frei0r-1/tavrin_motion_blur.so ] && [ -z \"$mlt_modules\" -o ! -e \"$mlt_modules/libmlttavrin.so\" ]"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
