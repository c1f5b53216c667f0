#!/bin/sh
# Runs a test program ("$@") against a real Secret Service: its own D-Bus
# session with gnome-keyring-daemon, unlocked, keeping its keyrings in a
# fresh temporary home, so that no user's keyring is touched. Without
# dbus-run-session or gnome-keyring-daemon the test runs without them and
# skips (SPRECHWERK_TEST_KEYRING stays unset).
set -eu
if ! command -v dbus-run-session >/dev/null 2>&1 ||
   ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  exec "$@"
fi
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_RUNTIME_DIR="$home/run" SPRECHWERK_TEST_KEYRING=1
status=0
dbus-run-session -- sh -c '
  printf "%s" sprechwerk-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@" || status=$?
exit "$status"
