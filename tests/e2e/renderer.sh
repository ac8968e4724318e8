#!/usr/bin/env bash
# The renderer's start-up on the headless display: the video-mode lines in
# order, the retry over colour depths when the wanted depth has no mode, the
# screenprint command and a clean exit.
#   $1  path of keth
#   $2  the game folder (unused: the run happens in an empty scratch folder)
set -euo pipefail
KETH=$(realpath "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
: >"$WORK/kethpc.ini"

fail() {
  echo "FAIL: $1"
  echo "---- output ----"
  cat "$WORK/out"
  exit 1
}

run() {  # run <configpc.ini text>
  printf '%s' "$1" >"$WORK/configpc.ini"
  rc=0
  (cd "$WORK" && printf 'screenprint\nquit\n' | VANTREL_HOST=headless timeout 60 "$KETH" >"$WORK/out" 2>"$WORK/err") || rc=$?
  [ "$rc" -eq 0 ] || { cat "$WORK/err"; fail "keth exited with $rc"; }
  TEXT=$(cat "$WORK/out")
}
PLUS='++++++++++++++++++++++++++++++++++++++++++++++++++++++++'
MODE=$'Window Size 800 x 600 \nVideo Mode \n800 x 600 x 32  Windowed\nNot Interlaced\nNot FF Interlaced\nNot FSAA0\nNot FSAA1'

# The wanted mode exists: first pass, one mode line, the texture memory.
run ''
START="$PLUS"$'\nUser Selected Video Mode\n'"$MODE"$'\n'"$PLUS"$'\nAvailable video modes\n'"$MODE"$'\n'"$PLUS"$'\n\t0 800 600 32 Windowed Not-interlaced No-FF-interlaced No-FSAA0 No-FSAA1\n\nTexture video memory : 67108864\n'
[[ "$TEXT" == *"$START"* ]] || fail "start-up lines"
[[ "$TEXT" != *"trying to setup in mode"* ]] || fail "no retry expected"
[[ "$TEXT" == *$'screenprint\n'* ]] || fail "screenprint typed"
[[ "$TEXT" == *">quit"* ]] || fail "quit typed"

# No 8-bit mode: the first retry (32-bit colour, 32-bit depth buffer) opens.
run $'SetBkInt32 MODE_COLOR_DEPTH 8\n'
[[ "$TEXT" == *"User selected video mode has not been founded"* ]] || fail "second pass announced"
RETRY=$'trying to setup in mode\nWindow Size 800 x 600 \nVideo Mode \n800 x 600 x 32  Windowed'
[[ "$TEXT" == *"$RETRY"* ]] || fail "retry in 32 bits"
[ "$(grep -c 'trying to setup in mode' "$WORK/out")" -eq 1 ] || fail "exactly one retry"
[[ "$TEXT" == *"Texture video memory : 67108864"* ]] || fail "opened after the retry"
echo "ok"
