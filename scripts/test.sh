#!/usr/bin/env bash
# Installs what the program, its tests and its packaging need, builds
# everything and runs the whole test suite headless.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" test
bash "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
ctest --test-dir "${SPRECHWERK_BUILD_DIR:-$root/build}" --output-on-failure -j 2
