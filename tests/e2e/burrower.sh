#!/usr/bin/env bash
# The first level's sand field and its creature in a piped headless run, as a
# player meets them: the level is entered, the hero put before the gate in the
# courtyard's south wall facing it, and the up key held for 4 s walks him
# through the gate into the field (frames of a tenth of a second from then
# on). The creature wakes and attacks once under
# the chase camera (under the ground towards him, out of the sand, across
# before him, back in, up again, back in, away under the ground, the
# collapse), each phase printing its line in that order, and rests; the game
# goes on, and Quit ends the run with code 0. No error line is printed.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  verbose_diagnostics
  enter_first_level
  # From here a frame is a tenth of a second of game time: the attack's 22 s
  # in as few frames as the skills and the walk allow.
  echo gametimesetvideomode 10
  echo 'spy import mission01_burrower'
  echo 'spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))'
  echo 'spy scenaric.SetPosition(hero, vertex(600.0, 0.0, 150.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, -1.0))'
  camera_behind_hero
  frames 2
  echo presskey VK_UP
  frames 40
  echo releasekey VK_UP
  frames 1
  # (run() hands the input to printf: the per cent signs are doubled.)
  echo 'spy print("hero at z %%d" %% scenaric.GetPosition(hero).z)'
  frames 260
  echo 'spy print("attacked: %%d" %% mission01_burrower.attack["attacked"])'
  frames 2
  echo quit
} )
OUT=$WORK/burrower.out
run "$GAME" "$INPUT\n" "$OUT"
if grep -Eiq 'error|traceback|invalid state name|no description|failed' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
z=$(sed -n 's/^hero at z \(-\{0,1\}[0-9]*\)$/\1/p' "$OUT")
[ -n "$z" ] && [ "$z" -lt -300 ] || fail "the hero did not walk through the gate into the field (z $z)" "$OUT"
# The attack's lines, in the order the phases run.
expected="the creature wakes
the creature runs under the ground towards the hero
the creature breaks out of the sand
the creature rears and crosses before the hero
the creature dives back into the sand
the creature rises again under the lightning
the creature goes back into the sand
the creature makes off under the ground
the sand collapses over the creature
the creature rests under the sand"
got=$(grep -oE '^>?the (creature|sand) [a-z ]+' "$OUT" | sed 's/^>//' || true)
[ "$got" = "$expected" ] || fail "the attack's phases were not played in order" "$OUT"
grep -q '^attacked: 1$' "$OUT" || fail "the attack did not play out" "$OUT"
echo "burrower: ok"
