#!/usr/bin/env bash
# The front end's state graph in piped headless runs:
#   1. the start-up order, from the lines a start prints: the configuration
#      file runs before the front end (no game state yet), the renderer opens,
#      then the key bindings load with the intro already current;
#   2. the intro left for the main menu by the escape key pressed through the
#      key commands, set_life without a level, and quit ending with code 0,
#      with no error line.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

# 1. A copy of the game folder whose command files ask for the current state.
START=$WORK/start
mkdir "$START"
for f in "$GAME"/*; do
  ln -s "$f" "$START/$(basename "$f")"
done
rm "$START/configpc.ini" "$START/kethpc.ini"
{ cat "$GAME/configpc.ini"; echo; echo gamestate; } >"$START/configpc.ini"
{ cat "$GAME/kethpc.ini"; echo; echo gamestate; } >"$START/kethpc.ini"
OUT=$WORK/start.out
run "$START" 'quit\n' "$OUT"
order=$(grep -n -e '^no game state$' -e '^User Selected Video Mode$' -e '^bind Keyboard ESC' \
          -e '^GAMESTATE_INTRO is current$' "$OUT" | cut -d: -f2- | tr '\n' '|')
[ "$order" = 'no game state|User Selected Video Mode|bind Keyboard ESC VK_ESCAPE CLICK|GAMESTATE_INTRO is current|' ] ||
  fail "start-up order: $order" "$OUT"

# 2. Blank lines pass one frame each: the key is down for a frame, then up.
OUT=$WORK/run.out
run "$GAME" 'gamestate\npresskey VK_ESCAPE\n\nreleasekey VK_ESCAPE\n\ngamestate\nset_life 5\nlog hello\nquit\n' "$OUT"
if grep -Eiq 'error|no link to|unknown key|unknown cmd|failed' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
states=$(grep -e ' is current$' "$OUT" | tr '\n' '|')
[ "$states" = 'GAMESTATE_INTRO is current|GAMESTATE_MAINMENU is current|' ] || fail "states: $states" "$OUT"
grep -q '^no hero$' "$OUT" || fail "set_life without a level did not say no hero" "$OUT"
# Shutdown deletes every state once: the nine that print their end.
[ "$(grep -c ' DESTROYED !$' "$OUT")" -eq 9 ] || fail "not nine state destructions" "$OUT"
echo "frontend: ok"
