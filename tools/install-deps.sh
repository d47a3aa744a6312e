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
  libcli11-dev \
  clang libclang-rt-14-dev
