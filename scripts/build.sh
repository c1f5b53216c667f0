#!/usr/bin/env bash
# Configures and builds Sprechwerk (Release) in build/: the given targets, or
# everything without any. Warnings are errors only where SPRECHWERK_WERROR=ON
# is set in the environment (CI does), so that a newer compiler's new warning
# does not stop a user's build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SPRECHWERK_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DSPRECHWERK_WERROR="${SPRECHWERK_WERROR:-OFF}"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
