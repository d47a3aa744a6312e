#!/usr/bin/env bash
# Installs what building, testing and running Tavrin needs on Debian 12. Run it
# as root, or as a user who may use sudo. It waits (up to 10 minutes) for another
# package manager that holds the dpkg lock.
set -euo pipefail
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

# wine32 (the 32-bit Windows module's test) needs the i386 architecture.
"${SUDO[@]}" dpkg --add-architecture i386
apt_get update
install \
  build-essential cmake pkg-config binutils \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev \
  libcli11-dev libstb-dev
# The Windows modules and tavrin-frames.exe (mingw-w64 with posix threads), their
# PE checks and their runs under wine.
install \
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64 \
  wine wine64 wine32 python3-pefile
# PNG reading and writing in one piece (libdeflate); libspng writes the tests'
# interlaced PNGs.
install libdeflate-dev libspng-dev
# The frei0r filter and its tests with the real FFmpeg and melt programs.
install ffmpeg melt frei0r-plugins-dev
# The MLT module with the link tavrin_motion_blur (MLT's C headers) and its tests
# with the real melt.
install libmlt-dev melt
# The frei0r filter in GStreamer (its frei0r elements) and its test there; the
# tests of the editors' files: Kdenlive's effect XML (libxml2) and Shotcut's QML
# panel (Qt's QML test runner); Kdenlive and Shotcut themselves below.
install \
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad \
  libxml2-dev \
  qtdeclarative5-dev-tools qml-module-qttest qml-module-qtquick2 \
  qml-module-qtquick-controls2 qml-module-qtquick-layouts qml-module-qtquick-templates2
# The GStreamer element (its development files; gst-launch-1.0 and the plug-ins
# its tests use are installed above).
install libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
# Pitivi under Xvfb: the test of what Pitivi shows for the element (xauth for
# xvfb-run); xdotool and ImageMagick's import for the screenshot check in
# docs/integrations.md.
install pitivi xvfb xauth xdotool imagemagick
# Shotcut and Kdenlive themselves, run under Xvfb (in their own D-Bus session)
# by the test that they list the MLT module's link and filter.
install shotcut kdenlive xvfb xauth dbus-daemon
# The Python module and its tests (Debian's /usr/bin/python3; the tests read PNGs
# with ffmpeg, check the types with mypy, and install it with pip into a venv).
install pybind11-dev python3-dev python3-numpy python3-pytest python3-mypy
install python3-pip python3-venv python3-setuptools python3-wheel
# tavrin.farm (rendering in ranges on a Dask cluster) and its tests.
install python3-distributed
# The Debian package (cpack -G DEB), its man page and bash completion, and its test.
install dpkg-dev file help2man man-db bash-completion
# The OBS Studio filter (libobs) and its test with OBS itself under Xvfb and
# Mesa's software GL.
install libobs-dev obs-studio xvfb xauth libgl1-mesa-dri
# The fuzz targets (libFuzzer comes with clang's runtime).
install clang libclang-rt-14-dev
