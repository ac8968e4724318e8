#!/usr/bin/env bash
# The scene effects' console commands in a piped headless run of the first
# level: a sand storm started, its fog distance changed and stopped, the
# drinking and eating rings and the voice wave on the hero, and a detection
# beam on the hero, each followed by frames. Between the first command and
# the end the run prints nothing but the beam's own lines; no command answers
# with its help, and quit then ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  enter_first_level
  echo 'spy print("effects begin")'
  for line in startstorm "stormdistance 500" stopstorm drink eat voice sfxbeamhero; do
    echo "$line"
    frames 10
  done
  frames 60
  echo 'spy print("effects done")'
  frames 2
  echo quit
} )
OUT=$WORK/scenefx.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|unable to|no description|no link to|unknown key|unknown cmd' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
grep -q '^effects done$' "$OUT" || fail "the run did not reach its end" "$OUT"
# Only the beam speaks between the markers (a command that made nothing would
# print its help line).
# (">" lines are the shell's prompt and echo.)
OTHER=$(sed -n '/^effects begin$/,/^effects done$/p' "$OUT" | grep -Ev '^(effects begin|effects done|Laser: (actor|nothing) ! )$' |
          grep -Ev '^>|^$' || true)
if [ -n "$OTHER" ]; then
  echo "unexpected lines: $OTHER"
  fail "the effects printed more than their own lines" "$OUT"
fi
echo "scenefx: ok"
