#!/usr/bin/env bash
# Checks the package the way Debian's tools do, installs it, runs the
# installed program on a test document and removes it again; fails when
# anything it installed stays behind. Run as root (or through sudo) after
# scripts/package.sh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${SPRECHWERK_BUILD_DIR:-$root/build}"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

deb="$(ls "$build"/package/sprechwerk_*.deb)"
desktop-file-validate "$root/packaging/de.sprechwerk.Sprechwerk.desktop"
appstreamcli validate --no-net "$root/packaging/de.sprechwerk.Sprechwerk.metainfo.xml"
# Errors fail; warnings are printed (see the report of the packaging work).
lintian --fail-on error --allow-root "$deb"

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq "$deb" >/dev/null
files="$(mktemp)"
trap 'rm -f "$files"' EXIT
dpkg -L sprechwerk | while read -r f; do [ -f "$f" ] && echo "$f"; done >"$files"
grep -qx /usr/bin/sprechwerk "$files"
grep -qx /usr/share/applications/de.sprechwerk.Sprechwerk.desktop "$files"
grep -qx /usr/share/man/man1/sprechwerk.1.gz <(dpkg -L sprechwerk)
/usr/bin/sprechwerk --version
/usr/bin/sprechwerk --sections "$root/tests/data/rtf/word.rtf" >/dev/null

# The menu's command opens a document given to it: its window, titled with
# the document's name, shows up on a virtual screen.
home="$(mktemp -d)"
cp "$root/tests/data/rtf/word.rtf" "$home/Probe.rtf"
exec_line="$(sed -n 's/^Exec=//p' /usr/share/applications/de.sprechwerk.Sprechwerk.desktop)"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  OPENAI_API_KEY=sk-check SPRECHWERK_NO_KEYRING=1 SDL_AUDIODRIVER=dummy \
  xvfb-run -a sh -c '
    ${1% %f} "$2" & pid=$!  # Exec ends in the file placeholder
    for i in $(seq 40); do
      if xwininfo -root -tree | grep -q "\"Probe"; then found=1; break; fi
      sleep 0.25
    done
    kill "$pid"; wait "$pid" || true
    [ -n "${found:-}" ]' sh "$exec_line" "$home/Probe.rtf" ||
  { echo "the menu's command did not open the document" >&2; exit 1; }
rm -rf "$home"

$SUDO apt-get remove -y -qq sprechwerk >/dev/null
left=0
while read -r f; do
  if [ -e "$f" ]; then echo "left behind: $f" >&2; left=1; fi
done <"$files"
if dpkg-query -W -f='${Status}' sprechwerk 2>/dev/null | grep -q "ok installed"; then
  echo "sprechwerk is still installed" >&2
  left=1
fi
exit $left
