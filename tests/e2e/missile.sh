#!/usr/bin/env bash
# The console's missile and shield in a piped headless run of the first
# level: a missile launched over the hero and followed for its whole flight
# (6.67 s), two shields put on the hero and the last one switched off, the
# screen of room A playing its display; nothing prints an error line, no
# command answers with its help, and quit then ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  enter_first_level
  echo tirmissile
  frames 30
  echo shield
  frames 5
  echo shield
  frames 5
  echo stopshield
  frames 400
  echo 'spy print("screen " + str(__import__("__main__").screen is not None))'
  echo 'spy print("missile done")'
  frames 2
  echo quit
} )
OUT=$WORK/missile.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|unable to|no description|no link to|unknown key|unknown cmd|not found' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
# A command that made nothing answers with its help line.
if grep -Eq '^(tirmissile|shield|stopshield)  ' "$OUT"; then
  fail "a command made nothing" "$OUT"
fi
[ "$(grep -c '^Frame non nulle $' "$OUT")" -eq 2 ] || fail "the two shields were not both made" "$OUT"
grep -q '^screen True$' "$OUT" || fail "the screen of room A was not hung" "$OUT"
grep -q '^missile done$' "$OUT" || fail "the run did not reach its end" "$OUT"
echo "missile: ok"
