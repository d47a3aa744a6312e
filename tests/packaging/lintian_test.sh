#!/usr/bin/env bash
# Builds the Debian package of this build into a folder of its own (cpack -G DEB)
# and runs lintian on it: it must report no error and no warning.
# Usage: lintian_test.sh BUILD_DIR. Exit 77 (skipped) without lintian or cpack's
# tools (dpkg-deb, dpkg-shlibdeps).
set -uo pipefail
build=$1
for tool in lintian dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" > /dev/null || { echo "skipped: no $tool (tools/install-deps.sh --tests)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work" > "$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/tavrin-blur_*.deb)
echo "lintian $(lintian --version | awk '{ print $NF }') on $(basename "$deb")"
# Every tag it gives, informational ones too, for the log; errors and warnings fail.
lintian --info --display-info "$deb" | tee "$work/lintian.log"
if grep -qE '^[EW]: ' "$work/lintian.log"; then
  echo "FAILED: lintian reports errors or warnings"
  exit 1
fi
echo "ok: no error and no warning"
