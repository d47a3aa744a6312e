#!/usr/bin/env bash
# Installs what building, testing and running Tavrin needs on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config binutils \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev \
  libcli11-dev
# PNG reading and writing in one piece (libdeflate); libspng writes the tests'
# interlaced PNGs.
$SUDO apt-get install -y --no-install-recommends libdeflate-dev libspng-dev
# The frei0r filter and its tests with the real FFmpeg and melt programs.
$SUDO apt-get install -y --no-install-recommends \
  ffmpeg melt frei0r-plugins-dev
# The Python module and its tests (Debian's /usr/bin/python3; the tests read PNGs with ffmpeg).
$SUDO apt-get install -y --no-install-recommends \
  pybind11-dev python3-dev python3-numpy python3-pytest
# tavrin.farm (rendering in ranges on a Dask cluster) and its tests.
$SUDO apt-get install -y --no-install-recommends python3-distributed
# The fuzz targets (libFuzzer comes with clang's runtime).
$SUDO apt-get install -y --no-install-recommends clang libclang-rt-14-dev
