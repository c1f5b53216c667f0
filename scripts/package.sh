#!/usr/bin/env bash
# Builds the Debian package sprechwerk_<version>_<arch>.deb with CPack from
# the Release build of scripts/build.sh (reused when it is already there)
# and prints its path. The package's dependencies come from dpkg-shlibdeps.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SPRECHWERK_BUILD_DIR:-$root/build}"
bash "$root/scripts/install-deps.sh" package
bash "$root/scripts/build.sh"
rm -f "$build"/package/sprechwerk_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
ls "$build"/package/sprechwerk_*.deb
