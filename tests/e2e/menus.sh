#!/usr/bin/env bash
# The menus driven by their keys in a piped headless run: ESC leaves the
# intro, the arrows move to the preferences and Return opens them (their
# INIT line), Backspace leaves them (their QUIT line), the arrows move to the
# quit entry and Return chooses it: the program ends by itself with code 0,
# so the line typed after it never runs. The sample character the main menu
# keeps loaded names every bone, and nothing outlives the renderer.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$(
  tap VK_ESCAPE
  printf 'gamestate\n'
  tap VK_DOWN
  tap VK_DOWN
  tap VK_RETURN
  printf 'gamestate\n'
  tap VK_BACK
  printf 'gamestate\n'
  tap VK_DOWN
  tap VK_DOWN
  tap VK_DOWN
  tap VK_RETURN
  printf '\n\ngamestate\n'
)
OUT=$WORK/menus.out
run "$GAME" "$INPUT" "$OUT"

states=$(grep -e ' is current$' "$OUT" | tr '\n' '|')
[ "$states" = 'GAMESTATE_MAINMENU is current|GAMESTATE_PREFERENCES is current|GAMESTATE_MAINMENU is current|' ] ||
  fail "states: $states" "$OUT"
lines=$(grep -oE 'GameState_Preferences (INIT|QUIT) !' "$OUT" | tr '\n' '|')
[ "$lines" = 'GameState_Preferences INIT !|GameState_Preferences QUIT !|' ] || fail "preference lines: $lines" "$OUT"
grep -qE '^>?[0-9A-F]+ GameState_Preferences INIT !$' "$OUT" || fail "no address on the INIT line" "$OUT"
# Ended by the quit entry: shutdown ran (every state deleted once).
[ "$(grep -c ' DESTROYED !$' "$OUT")" -eq 9 ] || fail "not nine state destructions" "$OUT"
if grep -Eq 'is not a bone|still alive at terminate|no link to|unknown cmd|failed' "$OUT" "$OUT.err"; then
  fail "an error line was printed" "$OUT"
fi
echo "menus: ok"
