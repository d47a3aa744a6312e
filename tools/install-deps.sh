#!/usr/bin/env bash
# Installs what building and using Tavrin needs on Debian 12: the compiler, the
# libraries of the program, the frei0r filter, the MLT module, the GStreamer
# element and the Python module, and the programs the README's examples run
# (ffmpeg, melt, gst-launch-1.0, the farm's Dask). With --tests it also installs
# what the test suite needs (tools/run-tests.sh): GoogleTest, the Windows cross
# compilers and wine, clang for the fuzz targets, the editors' test bits,
# Pitivi and OBS Studio under Xvfb, lintian, mypy, pytest...
# Run it as root, or as a user who may use sudo. It waits (up to 10 minutes) for
# another package manager that holds the dpkg lock.
set -euo pipefail
tests=0
case "${1:-}" in
  "") ;;
  --tests) tests=1 ;;
  *) echo "usage: install-deps.sh [--tests]" >&2; exit 2 ;;
esac
SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo > /dev/null; then
    echo "install-deps.sh: run it as root (su -c 'bash tools/install-deps.sh'), or install sudo and add yourself to the sudo group" >&2
    exit 1
  fi
  if ! sudo -n true 2> /dev/null && [ ! -t 0 ]; then
    echo "install-deps.sh: sudo cannot ask for a password without a terminal: run it from a terminal as a user in the sudo group, or as root" >&2
    exit 1
  fi
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
apt_get() { "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }
install() { apt_get install -y --no-install-recommends "$@"; }

# ---- Building and using -------------------------------------------------------
if [ "$tests" -eq 1 ]; then
  # wine32 (the 32-bit Windows module's test) needs the i386 architecture.
  "${SUDO[@]}" dpkg --add-architecture i386
fi
apt_get update
# The build, the program (FFmpeg's libraries, CLI11, libdeflate for PNG) and
# tavrin-frames (stb); dpkg-dev, file and help2man make the Debian package and
# its man page (cpack -G DEB).
install \
  build-essential cmake pkg-config binutils \
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev \
  libcli11-dev libstb-dev libdeflate-dev \
  dpkg-dev file help2man
# The frei0r filter with the real ffmpeg; the MLT module (the link
# tavrin_motion_blur) with the real melt.
install frei0r-plugins-dev ffmpeg libmlt-dev melt
# The GStreamer element, and gst-launch-1.0 with what the README's line uses
# (decodebin, videoconvert, FFmpeg's decoders; the frei0r elements are in -bad).
install libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev \
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
  gstreamer1.0-plugins-bad gstreamer1.0-libav
# The Python module (Debian's /usr/bin/python3) and tavrin.farm on Dask.
install pybind11-dev python3-dev python3-numpy python3-distributed

[ "$tests" -eq 1 ] || exit 0

# ---- The test suite -----------------------------------------------------------
install libgtest-dev libgmock-dev libbenchmark-dev
# The Windows modules and tavrin-frames.exe (mingw-w64 with posix threads), their
# PE checks and their runs under wine.
install \
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64 \
  wine wine64 wine32 python3-pefile
# libspng writes the tests' interlaced PNGs.
install libspng-dev
# The tests of the editors' files: Kdenlive's effect XML (libxml2) and Shotcut's
# QML panel (Qt's QML test runner); Kdenlive and Shotcut themselves below.
install \
  libxml2-dev \
  qtdeclarative5-dev-tools qml-module-qttest qml-module-qtquick2 \
  qml-module-qtquick-controls2 qml-module-qtquick-layouts qml-module-qtquick-templates2
# Pitivi under Xvfb: the test of what Pitivi shows for the element (xauth for
# xvfb-run); xdotool and ImageMagick's import for the screenshot check in
# docs/integrations.md.
install pitivi xvfb xauth xdotool imagemagick
# The Python module's tests (they check the types with mypy, and install it with
# pip into a venv).
install python3-pytest python3-mypy python3-pip python3-venv python3-setuptools python3-wheel
# The Debian package's tests: its man page and bash completion where they land,
# and lintian on the .deb.
install man-db bash-completion lintian
# Shotcut and Kdenlive themselves, run under Xvfb (in their own D-Bus session)
# by the test that they list the MLT module's link and filter.
install shotcut kdenlive xvfb xauth dbus-daemon
# The OBS Studio filter (libobs) and its test with OBS itself under Xvfb and
# Mesa's software GL.
install libobs-dev obs-studio xvfb xauth libgl1-mesa-dri
# The fuzz targets (libFuzzer comes with clang's runtime).
install clang libclang-rt-14-dev
