#!/usr/bin/env bash
# Regenerates the small MP3 fixtures in tests/data/mp3join/ used by the MP3
# joining and ID3 tests. The results are committed, so neither the build nor
# CI needs sox or lame; run this by hand (after `apt-get install -y sox lame`)
# only when the fixtures must change.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/tests/data/mp3join"
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

tone() { # tone <file> <rate> <channels> <seconds> <frequency>
  sox -n -r "$2" -c "$3" -b 16 "$1" synth "$4" sine "$5" vol 0.5
}

# The shape of the speech service's answers: mono 24 kHz (MPEG 2), CBR.
# lame writes an Info frame first by default, though only when a frame has
# room for it: at 32 kbps it has not, so these use 64 kbps.
tone "$tmp/a.wav" 24000 1 0.5 440
lame --quiet --noreplaygain -m m -b 64 --resample 24 "$tmp/a.wav" "$out/info-cbr.mp3"

# The same with an ID3v2 tag in front (UTF-16 text) and no ID3v1 tag.
tone "$tmp/b.wav" 24000 1 0.4 550
lame --quiet --noreplaygain -m m -b 64 --resample 24 --id3v2-only --id3v2-utf16 \
  --tt "Zweiter Teil – Grüße" --ta "Sprecherin Jördis" --tl "Hörbuch" --tn 2/7 \
  "$tmp/b.wav" "$out/id3v2.mp3"

# With an ID3v1 tag at the end and no ID3v2 tag.
tone "$tmp/c.wav" 24000 1 0.3 660
lame --quiet --noreplaygain -m m -b 64 --resample 24 --id3v1-only --tt "Dritter Teil" \
  "$tmp/c.wav" "$out/id3v1.mp3"

# Variable bitrate: lame writes a Xing frame (with a seek table) first.
tone "$tmp/d.wav" 24000 1 0.6 770
lame --quiet --noreplaygain -m m -V 6 --resample 24 "$tmp/d.wav" "$out/xing-vbr.mp3"

# Without any header frame or tag: plain frames only.
tone "$tmp/e.wav" 24000 1 0.3 880
lame --quiet --noreplaygain -m m -b 32 --resample 24 -t "$tmp/e.wav" "$out/plain.mp3"

# The other MPEG versions, for the frame parser: MPEG 1 stereo 44.1 kHz and
# MPEG 2.5 mono 8 kHz.
tone "$tmp/f.wav" 44100 2 0.3 330
lame --quiet --noreplaygain -m s -b 64 --resample 44.1 "$tmp/f.wav" "$out/mpeg1-stereo.mp3"
tone "$tmp/g.wav" 8000 1 0.5 300
lame --quiet --noreplaygain -m m -b 8 --resample 8 "$tmp/g.wav" "$out/mpeg25.mp3"

ls -l "$out"
