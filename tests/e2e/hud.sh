#!/usr/bin/env bash
# The HUD's and the stage's console commands in a piped headless run: the
# strips without a stage say so; in the first level (entered from the main
# menu) log, set_life, inventory_fill, the strips and sourcescript1 (the game
# folder's script1.ini brings the strips in) run without an error line, and
# quit ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  echo strips_appear
  tap VK_ESCAPE
  tap VK_DOWN
  tap VK_RETURN
  printf '\n\n\n'
  echo gamestate
  echo 'log hello'
  echo 'set_life 100'
  echo inventory_fill
  printf '\n'
  echo strips_appear
  printf '\n\n\n\n\n\n\n\n\n\n'
  echo strips_disappear
  printf '\n\n\n\n\n\n\n\n\n\n'
  echo sourcescript1
  printf '\n\n'
  echo quit
} )
OUT=$WORK/hud.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|unknown cmd|not found' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^strips_appear: no stage is running$' "$OUT" || fail "strips_appear before the stage" "$OUT"
[ "$(grep -c 'no stage is running' "$OUT")" -eq 1 ] || fail "the strips in the stage found no stage" "$OUT"
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
# The first level has no hero of its own yet: set_life says so; with one it
# prints the life.
grep -Eq '^(no hero|Life is 100)$' "$OUT" || fail "set_life" "$OUT"
echo "hud: ok"
