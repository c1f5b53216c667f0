#!/usr/bin/env bash
# Installs what is needed, builds and starts Sprechwerk. Arguments are passed
# to the program (for example the path of an .rtf document).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
exec "${SPRECHWERK_BUILD_DIR:-$root/build}/src/sprechwerk" "$@"
