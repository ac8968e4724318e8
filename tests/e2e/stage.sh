#!/usr/bin/env bash
# A stage in a piped headless run, from the intro: Esc leaves the intro, the
# main menu's "Zadudadad In" (the second entry) goes through the save
# execution into the stage, whose level script prints its line; Esc pushes
# the stage menu over the stage, its quit item (the third entry) returns to
# the main menu, and quit ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  verbose_diagnostics
  tap VK_ESCAPE
  echo gamestate
  tap VK_DOWN
  tap VK_RETURN
  printf '\n\n\n'
  echo gamestate
  tap VK_ESCAPE
  echo gamestate
  tap VK_DOWN
  tap VK_DOWN
  tap VK_RETURN
  echo gamestate
  echo quit
} )
OUT=$WORK/stage.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|no link to|unknown key|unknown cmd' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
states=$(grep -e ' is current$' -e ' is pushed$' "$OUT" | tr '\n' '|')
expected='GAMESTATE_MAINMENU is current|GAMESTATE_STAGE is current|'
expected+='GAMESTATE_STAGE is current|GAMESTATE_STAGEMENU is pushed|GAMESTATE_MAINMENU is current|'
[ "$states" = "$expected" ] || fail "states: $states" "$OUT"
# The save execution's lines, then the level script's, in this order.
order=$(grep -o -e 'GameState_ExecuteSaveGame INIT !' -e 'GameState_ExecuteSaveGame UPDATE ! (comming from GAMESTATE_MAINMENU)' \
          -e 'GameState_ExecuteSaveGame QUIT !' -e '^level script mission01_in$' "$OUT" | tr '\n' '|')
expected='GameState_ExecuteSaveGame INIT !|GameState_ExecuteSaveGame UPDATE ! (comming from GAMESTATE_MAINMENU)|'
expected+='GameState_ExecuteSaveGame QUIT !|level script mission01_in|'
[ "$order" = "$expected" ] || fail "save execution and level script: $order" "$OUT"
[ "$(grep -c '^level script ' "$OUT")" -eq 1 ] || fail "the level script did not run once" "$OUT"
echo "stage: ok"
