#!/usr/bin/env bash
# Regenerates the short MP3 fixtures in tests/data/audio/. The results are
# committed, so neither the build nor CI needs sox or lame; run this by hand
# (after `apt-get install -y sox lame`) only when the fixtures must change.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/data/audio"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Mono 24 kHz, the shape of the speech service's answers: 0.3 s of 440 Hz.
sox -n -r 24000 -c 1 -b 16 "$tmp/tone-300ms.wav" synth 0.3 sine 440 vol 0.5
lame --quiet --noreplaygain -m m -b 32 --resample 24 "$tmp/tone-300ms.wav" "$out/tone-300ms.mp3"

# Stereo 44.1 kHz with an ID3v2 tag in front: 1 s of 330 Hz left, 550 Hz right.
sox -n -r 44100 -c 2 -b 16 "$tmp/tone-1s.wav" synth 1 sine 330 sine 550 vol 0.5
lame --quiet --noreplaygain -m s -b 96 --resample 44.1 --add-id3v2 --tt "Ton" \
  "$tmp/tone-1s.wav" "$out/tone-1s.mp3"

# Plain text that merely carries the .mp3 extension.
printf 'Dies ist keine MP3-Datei, sondern nur Text.\n' >"$out/not-mp3.mp3"

ls -l "$out"
