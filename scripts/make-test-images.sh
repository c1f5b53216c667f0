#!/usr/bin/env bash
# Regenerates the cover images in tests/data/images/ with ffmpeg (installed
# for the tests). The results are committed; run this by hand only when the
# fixtures must change.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/data/images"
mkdir -p "$out"

# A test card, 96 x 64, as JPEG (baseline) and 48 x 48 as PNG.
ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:duration=1 -frames:v 1 -q:v 4 \
  -flags +bitexact "$out/cover.jpg"
ffmpeg -v error -y -f lavfi -i testsrc=size=48x48:duration=1 -frames:v 1 \
  -flags +bitexact "$out/cover.png"

ls -l "$out"
