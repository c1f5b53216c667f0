#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it. Arguments are
# passed to the program (for example the path of an .rtf document). The
# tests and the packaging tools are scripts/test.sh's business.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" run
bash "$root/scripts/build.sh" sprechwerk
exec "${SPRECHWERK_BUILD_DIR:-$root/build}/src/sprechwerk" "$@"
