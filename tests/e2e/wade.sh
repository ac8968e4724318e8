#!/usr/bin/env bash
# The hero waded through deep dust in a piped headless run: the first level
# entered as walk.sh does, the hero placed south of the dust patch east of
# the ramp facing north with the camera behind it, the up key held for 150
# frames (5 s): it walks onto the dust and wades on, slower band by band, and
# never crosses the patch's north strip (z 900); released, it stands in the
# dust; quit then ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  enter_first_level
  echo 'spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))'
  echo 'spy scenaric.SetPosition(hero, vertex(135.0, 1.0, 480.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))'
  camera_behind_hero
  frames 3
  echo 'spy print("before %%f %%f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
  echo presskey VK_UP
  frames 150
  echo releasekey VK_UP
  frames 15
  echo 'spy print("after %%f %%f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
  echo quit
} )
OUT=$WORK/wade.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|no link to|unknown key|unknown cmd' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
before=$(grep -m1 '^before ' "$OUT") || fail "no position before the wade" "$OUT"
after=$(grep -m1 '^after ' "$OUT") || fail "no position after the wade" "$OUT"
# On in the dust (past z 550, short of 900), well short of the 5 s walk's distance on open
# ground (over 1000).
z=$(awk -v b="$after" 'BEGIN { split(b, q, " "); printf "%.1f", q[3] }')
awk -v z="$z" 'BEGIN { exit !(z > 550 && z < 900) }' ||
  fail "the hero stands at z $z (before: $before, after: $after)" "$OUT"
echo "wade: ok (z $z)"
