#!/usr/bin/env bash
# Configures and builds Sprechwerk (Release, warnings as errors) in build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SPRECHWERK_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSPRECHWERK_WERROR=ON
cmake --build "$build" -j "$(nproc)"
