#!/usr/bin/env bash
# The first level's pillar brought down in a piped headless run, as a player
# would: the level is entered, the hero put before the pillar (`spy`), and
# the contextual action (Space) starts the demolition. The destroy
# animation's markers print "1st" and "3rd", the pillar's shaft is gone (its
# broken model stands in its place), the collapse runs its seven seconds and
# the game goes on; Quit ends the run with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  enter_first_level
  echo 'spy import mission01_play'
  echo 'spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))'
  echo 'spy scenaric.SetPosition(hero, vertex(600.0, 0.0, 550.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))'
  frames 10
  echo 'spy print("shaft before: %%d" %% mission01_play.ShaftStands(pillar))'
  tap VK_SPACE
  frames 150
  echo 'spy print("shaft after: %%d broken: %%d" %% (mission01_play.ShaftStands(pillar), mission01_play.pillar_broken[0]))'
  frames 240
  echo 'spy print("after the collapse")'
  echo quit
} )
OUT=$WORK/destroy.out
run "$GAME" "$INPUT\n" "$OUT"
if grep -Eiq 'error|traceback|invalid state name|no description' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^shaft before: 1$' "$OUT" || fail "the pillar did not stand before the action" "$OUT"
grep -q '^shaft after: 0 broken: 1$' "$OUT" || fail "the pillar was not brought down" "$OUT"
grep -q '1st' "$OUT" || fail "the destroy animation's first marker was not printed" "$OUT"
grep -q '3rd' "$OUT" || fail "the destroy animation's third marker was not printed" "$OUT"
grep -q '^after the collapse$' "$OUT" || fail "the game did not go on after the collapse" "$OUT"
echo "destroy: ok"
