#!/usr/bin/env bash
# Fuzzes the document file reader (RTF reader and speed-group scan) with
# libFuzzer for the given number of seconds (default 60).
#
# Builds fuzz/fuzz_rtf.cpp and the core sources it needs directly with
# clang++ (-fsanitize=fuzzer,address,undefined) into build-fuzz/, outside the
# CMake build. Exits non-zero when the fuzzer finds a crash, a sanitizer
# report, a leak or a hang; the input that caused it is left in build-fuzz/.
# Without clang it prints a note and exits 0.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="${SPRECHWERK_FUZZ_DIR:-$root/build-fuzz}"

cxx="${CXX_FUZZ:-clang++}"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz.sh: $cxx not found; fuzzing skipped." >&2
  exit 0
fi
if ! pkg-config --exists Qt6Core; then
  echo "fuzz.sh: pkg-config does not know Qt6Core; fuzzing skipped." >&2
  exit 0
fi

mkdir -p "$out/corpus"
# clang without its libFuzzer runtime cannot build the target.
probe="$out/probe.cpp"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe" -o "$out/probe" >/dev/null 2>&1; then
  echo "fuzz.sh: $cxx cannot link -fsanitize=fuzzer (libFuzzer runtime missing); fuzzing skipped." >&2
  exit 0
fi
sources=(
  "$root/fuzz/fuzz_rtf.cpp"
  "$root/src/files/RtfReader.cpp"
  "$root/src/files/RtfWriter.cpp"
  "$root/src/files/SpeedGroups.cpp"
  "$root/src/document/RichText.cpp"
  "$root/src/document/NumberText.cpp"
)
# shellcheck disable=SC2046
"$cxx" -std=c++20 -O1 -g -fPIC -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$root/src" $(pkg-config --cflags Qt6Core) \
  "${sources[@]}" \
  $(pkg-config --libs Qt6Core) \
  -o "$out/fuzz_rtf"

# New inputs go to build-fuzz/corpus; fuzz/corpus is the seed, read only.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$out/fuzz_rtf" \
  -max_total_time="$seconds" \
  -timeout=10 \
  -rss_limit_mb=2048 \
  -max_len=65536 \
  -print_final_stats=1 \
  -dict="$root/fuzz/rtf.dict" \
  -artifact_prefix="$out/" \
  "$out/corpus" "$root/fuzz/corpus"
