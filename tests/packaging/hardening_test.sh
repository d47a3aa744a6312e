#!/usr/bin/env bash
# Debian's hardening flags change no output byte: renders with this build's
# tavrin-blur (hardened) and with one built from the same source without them
# (-DTAVRIN_HARDEN=OFF, kept in BUILD_DIR/unhardened) give the same files. Also
# checks that this build's program carries the hardening (full RELRO with
# immediate binding, fortified libc calls).
# Usage: hardening_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
build=$2
hardened=$build/cli/tavrin-blur
unhardened_build=$build/unhardened

grep -qE 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' <(readelf -d "$hardened") || { echo "FAILED: $hardened is not linked with -z now"; exit 1; }
grep -q GNU_RELRO <(readelf -lW "$hardened") || { echo "FAILED: $hardened has no RELRO segment"; exit 1; }
grep -q '__.*_chk@' <(nm -D "$hardened") || { echo "FAILED: $hardened calls no fortified libc function"; exit 1; }

cmake -S "$source" -B "$unhardened_build" -DCMAKE_BUILD_TYPE=Release -DTAVRIN_HARDEN=OFF \
  -DTAVRIN_BUILD_TESTS=OFF -DTAVRIN_BUILD_BENCH=OFF -DTAVRIN_BUILD_PYTHON=OFF \
  -DTAVRIN_BUILD_FREI0R=OFF -DTAVRIN_BUILD_GSTREAMER=OFF -DTAVRIN_BUILD_OBS=OFF \
  -DTAVRIN_BUILD_MLT=OFF > "$unhardened_build.log" 2>&1 || { cat "$unhardened_build.log"; exit 1; }
cmake --build "$unhardened_build" -j 8 --target tavrin-blur >> "$unhardened_build.log" 2>&1 ||
  { tail -n 40 "$unhardened_build.log"; exit 1; }
unhardened=$unhardened_build/cli/tavrin-blur
if grep -qE 'FLAGS.*BIND_NOW|FLAGS_1.*NOW' <(readelf -d "$unhardened"); then
  echo "FAILED: the build without hardening is linked with -z now"; exit 1
fi

# A Matroska file carries a random segment id (two runs of one program differ
# there): its frames are compared, every other file byte for byte.
same_output() {
  if [[ $1 == *.mkv ]]; then
    cmp -s <(ffmpeg -nostdin -v error -i "$1" -map 0:v -f framemd5 -) <(ffmpeg -nostdin -v error -i "$2" -map 0:v -f framemd5 -)
  else
    cmp -s "$1" "$2"
  fi
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# Both looks, a lossless video, H.264 and a PNG sequence of the demo shot (and
# its still).
for look in classic refined; do
  for output in out.mkv out.mp4 seq/%04d.png; do
    for program in hardened unhardened; do
      mkdir -p "$work/$program/$look"
      "${!program}" --quiet -y --look "$look" --threads 4 --demo "$work/$program/$look/$output"
    done
  done
  while read -r file; do
    name=${file#"$work/hardened/"}
    if same_output "$file" "$work/unhardened/$name"; then
      echo "ok - $name: the same with and without the hardening flags"
    else
      echo "FAILED - $name differs"; status=1
    fi
  done < <(find "$work/hardened/$look" -type f | sort)
  [ "$(find "$work/hardened/$look" -type f | wc -l)" = "$(find "$work/unhardened/$look" -type f | wc -l)" ] ||
    { echo "FAILED - --look $look: not the same files"; status=1; }
done
exit $status
