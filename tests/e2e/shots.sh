#!/usr/bin/env bash
# The console's shots in a piped headless run of the first level: the laser,
# the Vexel, the perforating gun and the projectile on an actor, each fired
# from above the hero with their impacts, their smoke, particle objects,
# sparks and flames, and followed for two seconds of frames; nothing prints
# an error line, and quit then ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  enter_first_level
  for shot in tirlaser tirvexel tirperf tirprojactor; do
    echo "$shot"
    frames 10
  done
  frames 60
  echo 'spy print("shots done")'
  frames 2
  echo quit
} )
OUT=$WORK/shots.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|unable to|no description|no link to|unknown key|unknown cmd' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
# A shot command that made nothing answers with its help line.
if grep -Eq '^tir[a-z]+  ' "$OUT"; then
  fail "a shot command made nothing" "$OUT"
fi
grep -q '^shots done$' "$OUT" || fail "the run did not reach its end" "$OUT"
echo "shots: ok"
