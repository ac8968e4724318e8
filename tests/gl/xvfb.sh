#!/usr/bin/env bash
# Runs a command under a private Xvfb display with Mesa's software renderer.
# The display number is chosen by Xvfb (-displayfd), so parallel runs do not
# collide.
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb is not installed (packages xvfb, xauth, libgl1-mesa-dri)" >&2
  exit 1
fi
tmp=$(mktemp -d)
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/log" &
pid=$!
cleanup() {
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
# Xvfb writes the display number once it accepts clients.
read -r number <"$tmp/display"
if [ -z "${number:-}" ]; then
  echo "Xvfb did not start:" >&2
  cat "$tmp/log" >&2
  exit 1
fi
# Under the sanitizer build, leaks inside the display stack are not ours.
supp="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp"
DISPLAY=":$number" LIBGL_ALWAYS_SOFTWARE=1 LSAN_OPTIONS="suppressions=$supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}" "$@"
