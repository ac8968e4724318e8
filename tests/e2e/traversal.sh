#!/usr/bin/env bash
# The crate and the ladder in a piped headless run of the first level, at
# frames of a thirtieth of a second (the following camera put back behind
# the hero after each move of it): the hero placed before the crate's north
# face, facing it, takes hold of it with the action
# key and pushes it one step (150) with the up key; then placed before the
# ladder's foot, facing it, the action key takes it up onto the platform,
# and from the platform's edge back down. The positions printed show each
# move's end, and the up key still walks the hero afterwards.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  enter_first_level
  echo 'spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))'
  # The crate stands at (950, 0, 645).
  echo 'spy scenaric.SetPosition(hero, vertex(950.0, 0.0, 775.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, -1.0))'
  camera_behind_hero
  frames 30
  tap VK_SPACE
  frames 5
  echo presskey VK_UP
  frames 4
  echo releasekey VK_UP
  frames 60
  echo 'spy print("crate %%.1f %%.1f %%.1f" %% (scenaric.GetPosition(crate).x, scenaric.GetPosition(crate).y, scenaric.GetPosition(crate).z))'
  climb_ladder
  echo 'spy print("top %%.1f %%.1f %%.1f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).y, scenaric.GetPosition(hero).z))'
  echo 'spy scenaric.SetOrientation(hero, vertex(-1.0, 0.0, 0.0))'
  camera_behind_hero
  frames 30
  tap VK_SPACE
  frames 300
  echo 'spy print("bottom %%.1f %%.1f %%.1f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).y, scenaric.GetPosition(hero).z))'
  # Input works after the moves: out in the open, the up key walks the hero.
  # (Clear of the building: the level's walker, put in room B, walks south
  # until the floor ends at the room's south wall, and its volume reaches
  # through the wall some 90 into the courtyard. And north-west of the
  # practice target, whose collision set stops a walk into it.)
  echo 'spy scenaric.SetPosition(hero, vertex(1550.0, 0.0, 650.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(-450.0, 0.0, -500.0))'
  camera_behind_hero
  frames 3
  echo 'spy print("open %%.1f %%.1f %%.1f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).y, scenaric.GetPosition(hero).z))'
  echo presskey VK_UP
  frames 30
  echo releasekey VK_UP
  frames 10
  echo 'spy print("walked %%.1f %%.1f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
  echo quit
} )
OUT=$WORK/traversal.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|no link to|unknown key|unknown cmd|Invalid state name' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
near() {  # near LINE FIELD VALUE TOLERANCE
  awk -v l="$1" -v f="$2" -v v="$3" -v t="$4" 'BEGIN { split(l, p, " "); d = p[f] - v; exit !(d <= t && d >= -t) }'
}
crate=$(grep -m1 '^crate ' "$OUT") || fail "no crate position" "$OUT"
near "$crate" 2 950 0.5 && near "$crate" 4 495 1 || fail "the crate was not pushed one step south: $crate" "$OUT"
top=$(grep -m1 '^top ' "$OUT") || fail "no position at the top" "$OUT"
near "$top" 2 242 1 && near "$top" 3 200 1 || fail "the hero is not on the platform: $top" "$OUT"
bottom=$(grep -m1 '^bottom ' "$OUT") || fail "no position at the bottom" "$OUT"
near "$bottom" 2 142 1 && near "$bottom" 3 0 1 || fail "the hero is not at the ladder's foot: $bottom" "$OUT"
walked=$(grep -m1 '^walked ' "$OUT") || fail "no position after the walk" "$OUT"
open=$(grep -m1 '^open ' "$OUT") || fail "no position in the open" "$OUT"
moved=$(awk -v a="$open" -v b="$walked" 'BEGIN { split(a, p, " "); split(b, q, " ");
  printf "%.1f", sqrt((q[2] - p[2]) ^ 2 + (q[3] - p[4]) ^ 2) }')
awk -v d="$moved" 'BEGIN { exit !(d > 50) }' || fail "the up key did not walk the hero ($moved)" "$OUT"
echo "traversal: ok ($crate; $top; $bottom; walked $moved)"
