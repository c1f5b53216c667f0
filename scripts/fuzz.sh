#!/usr/bin/env bash
# Fuzzes every reader of outside input with libFuzzer, each target for the
# given number of seconds (default 60), one after another:
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# Targets (fuzz/fuzz_<name>.cpp): rtf (document file reader and scanner),
# id3 (MP3 tags and the fingerprint in them), mp3join (the joiner),
# audioanswer (the check on the service's answers), pandoc (pandoc's JSON
# tree), pronunciation (aussprache.tsv), profile (pref.ini), speedgroups
# (the speed groups behind a document's RTF), realtime (the Realtime
# service's events of one session). Without names all of them.
#
# Builds the targets with clang in build-fuzz/ (core library only,
# instrumented). Seeds: fuzz/corpus/<name>, the files of tests/data that
# the target reads, and the regression inputs in tests/data/fuzz/<name>.
# New inputs go to build-fuzz/<name>/corpus; the seeds are read only.
#
# Exits non-zero when a target finds a crash, a sanitizer report, a leak or
# a hang (after running the others); the input that caused it is left in
# build-fuzz/<name>/. Without clang and its libFuzzer runtime it prints a
# note and exits 0.
#
# SPRECHWERK_FUZZ_JOBS=N runs up to N targets at once (one core each);
# SPRECHWERK_FUZZ_ARGS adds libFuzzer options to every run (for a long
# run: "-fork=1 -ignore_crashes=1" goes on past a finding).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
out="${SPRECHWERK_FUZZ_DIR:-$root/build-fuzz}"
jobs="${SPRECHWERK_FUZZ_JOBS:-1}"
all=(rtf id3 mp3join audioanswer pandoc pronunciation profile speedgroups realtime)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

# What each target reads: its dictionary, the longest input, its seeds.
mp3s="tests/data/mp3join tests/data/audio tests/data/speech"
declare -A dict=(
  [rtf]=rtf.dict [id3]=id3.dict [mp3join]=mp3.dict [audioanswer]=audioanswer.dict
  [pandoc]=pandoc.dict [pronunciation]=pronunciation.dict [profile]=profile.dict
  [speedgroups]=speedgroups.dict [realtime]=realtime.dict)
declare -A maxlen=(
  [rtf]=65536 [id3]=65536 [mp3join]=65536 [audioanswer]=65536
  [pandoc]=262144 [pronunciation]=16384 [profile]=16384 [speedgroups]=65536 [realtime]=65536)
declare -A seeds=(
  [rtf]="tests/data/rtf" [id3]="$mp3s" [mp3join]="$mp3s" [audioanswer]="$mp3s"
  [pandoc]="" [pronunciation]="tests/data/text" [profile]=""
  [speedgroups]="tests/data/rtf tests/data/loading" [realtime]="")
for t in "${targets[@]}"; do
  if [ -z "${dict[$t]:-}" ]; then
    echo "fuzz.sh: no target $t (targets: ${all[*]})" >&2
    exit 2
  fi
done

cxx="${CXX_FUZZ:-clang++}"
cc="${CC_FUZZ:-clang}"
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "fuzz.sh: $cxx not found; fuzzing skipped." >&2
  exit 0
fi

mkdir -p "$out"
# clang without its libFuzzer runtime cannot build the targets.
probe="$out/probe.cpp"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$probe"
if ! "$cxx" -fsanitize=fuzzer,address,undefined "$probe" -o "$out/probe" >/dev/null 2>&1; then
  echo "fuzz.sh: $cxx cannot link -fsanitize=fuzzer (libFuzzer runtime missing); fuzzing skipped." >&2
  exit 0
fi

CC="$cc" CXX="$cxx" cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSPRECHWERK_FUZZ=ON -DSPRECHWERK_CORE_ONLY=ON -DSPRECHWERK_BENCH=OFF >/dev/null
build=()
for t in "${targets[@]}"; do build+=(--target "fuzz_$t"); done
cmake --build "$out" -j "$(nproc)" "${build[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Runs one target; its output goes to build-fuzz/<name>/fuzz.log, its exit
# status to build-fuzz/<name>/rc.
run() {
  local t="$1" dir="$out/$1"
  mkdir -p "$dir/corpus"
  local dirs=("$dir/corpus" "$root/fuzz/corpus/$t")
  for d in ${seeds[$t]} "tests/data/fuzz/$t"; do
    [ -d "$root/$d" ] && dirs+=("$root/$d")
  done
  # shellcheck disable=SC2086 # the extra options are words
  (cd "$dir" && "$out/fuzz/fuzz_$t" \
    -max_total_time="$seconds" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -max_len="${maxlen[$t]}" \
    -print_final_stats=1 \
    -dict="$root/fuzz/${dict[$t]}" \
    -artifact_prefix="$dir/" \
    ${SPRECHWERK_FUZZ_ARGS:-} \
    "${dirs[@]}") >"$dir/fuzz.log" 2>&1
}

# Its last report and final figures, and whether it found something.
report() {
  local t="$1" rc="$2" log="$out/$1/fuzz.log"
  echo "== fuzz_$t: $([ "$rc" -eq 0 ] && echo "no finding" || echo "FINDING (exit $rc)")"
  if [ "$rc" -eq 0 ]; then
    grep -E '^#[0-9]+[[:space:]]+DONE|stat::' "$log" || tail -n 5 "$log"
  else
    # The finding's report and where its input was left.
    grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|INITED)' "$log" | tail -n 60
  fi
}

failed=()
declare -A pid=()
running=()
for t in "${targets[@]}"; do
  while [ "${#running[@]}" -ge "$jobs" ]; do
    wait -n || true
    still=()
    for r in "${running[@]}"; do
      if kill -0 "${pid[$r]}" 2>/dev/null; then still+=("$r"); fi
    done
    running=("${still[@]}")
  done
  mkdir -p "$out/$t" && rm -f "$out/$t/rc"
  (rc=0; run "$t" || rc=$?; echo "$rc" >"$out/$t/rc") &
  pid[$t]=$!
  running+=("$t")
done
wait
for t in "${targets[@]}"; do
  rc="$(cat "$out/$t/rc" 2>/dev/null || echo 1)"
  report "$t" "$rc"
  [ "$rc" -eq 0 ] || failed+=("$t")
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: findings in: ${failed[*]} (inputs in $out/<target>/)" >&2
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets, ${seconds} s each, no finding."
