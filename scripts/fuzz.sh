#!/usr/bin/env bash
# Fuzzes the document file reader (RTF reader and speed-group scan) with
# libFuzzer for the given number of seconds (default 60).
#
# Builds the CMake target fuzz_rtf with clang in build-fuzz/ (core library
# only, instrumented). Seeds: fuzz/corpus and the documents of tests/data/rtf.
# Exits non-zero when the fuzzer finds a crash, a sanitizer report, a leak or
# a hang; the input that caused it is left in build-fuzz/. Without clang and
# its libFuzzer runtime it prints a note and exits 0.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
out="${SPRECHWERK_FUZZ_DIR:-$root/build-fuzz}"

cxx="${CXX_FUZZ:-clang++}"
cc="${CC_FUZZ:-clang}"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz.sh: $cxx not found; fuzzing skipped." >&2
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

CC="$cc" CXX="$cxx" cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSPRECHWERK_FUZZ=ON -DSPRECHWERK_CORE_ONLY=ON -DSPRECHWERK_BENCH=OFF >/dev/null
cmake --build "$out" --target fuzz_rtf -j "$(nproc)"

# New inputs go to build-fuzz/corpus; the seeds are read only.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$out/fuzz/fuzz_rtf" \
  -max_total_time="$seconds" \
  -timeout=10 \
  -rss_limit_mb=2048 \
  -max_len=65536 \
  -print_final_stats=1 \
  -dict="$root/fuzz/rtf.dict" \
  -artifact_prefix="$out/" \
  "$out/corpus" "$root/fuzz/corpus" "$root/tests/data/rtf"
