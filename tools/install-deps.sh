#!/usr/bin/env bash
# Installs what building, testing and running Tavrin needs on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# wine32 (the 32-bit Windows module's test) needs the i386 architecture.
$SUDO dpkg --add-architecture i386
$SUDO apt-get -o DPkg::Lock::Timeout=600 update
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  build-essential cmake pkg-config binutils \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev \
  libcli11-dev libstb-dev
# The Windows modules and tavrin-frames.exe (mingw-w64 with posix threads), their
# PE checks and their runs under wine.
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64 \
  wine wine64 wine32 python3-pefile
# The frei0r filter and its tests with the real FFmpeg and melt programs.
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  ffmpeg melt frei0r-plugins-dev
# The frei0r filter in GStreamer (its frei0r elements) and its test there; the
# tests of the editors' files: Kdenlive's effect XML (libxml2) and Shotcut's QML
# panel (Qt's QML test runner). Kdenlive and Shotcut themselves are not needed.
$SUDO apt-get install -y --no-install-recommends \
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad \
  libxml2-dev \
  qtdeclarative5-dev-tools qml-module-qttest qml-module-qtquick2 \
  qml-module-qtquick-controls2 qml-module-qtquick-layouts qml-module-qtquick-templates2
# The Python module and its tests (Debian's /usr/bin/python3; the tests read PNGs with ffmpeg).
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \
  pybind11-dev python3-dev python3-numpy python3-pytest
# tavrin.farm (rendering in ranges on a Dask cluster) and its tests.
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends python3-distributed
# The fuzz targets (libFuzzer comes with clang's runtime).
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends clang libclang-rt-14-dev
