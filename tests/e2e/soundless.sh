#!/usr/bin/env bash
# Without a sound device (the SDL output asked for, with a driver that does
# not exist) every sound the game asks for is refused, and the program says
# so once: the main menu's music and clicks, the first level's sounds, the
# stage menu's music. No sound adds an "unable to load" line of its own.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  enter_first_level
  frames 30
  tap VK_ESCAPE
  tap VK_DOWN
  tap VK_UP
  tap VK_RETURN
  frames 30
  echo gamestate
  echo quit
} )
OUT=$WORK/soundless.out
VANTREL_AUDIO=sdl SDL_AUDIODRIVER=vantrel-no-such-driver run "$GAME" "$INPUT\n" "$OUT"

[ "$(grep -c 'GAMESTATE_STAGE is current' "$OUT")" -eq 2 ] || fail "the level played and was resumed" "$OUT"
said=$(grep -c '^Sound manager not initialized$' "$OUT" || true)
[ "$said" -eq 1 ] || fail "\"Sound manager not initialized\" printed $said times, not once" "$OUT"
if grep -Eq 'unable to load [A-Z0-9_]*(S2DSB|S3DSB|STR2DSB) ' "$OUT"; then
  fail "a refused sound added a line of its own" "$OUT"
fi
echo ok
