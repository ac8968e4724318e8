#!/usr/bin/env bash
# The hero against the first level's free-standing wall in a piped headless
# run: frames of a thirtieth of a second; the hero is put 65 south of the wall
# facing it and the following camera put back behind him; Up held half a
# second walks him into the wall, which he hugs: his back to it, 30 from its
# south face (z 255). Left (west, as the camera looks north-west) strafes him
# along the face to its free west end, where the side probe 50 beyond him
# meets nothing (the strafe's code 4) and he leans out to look; he stays
# there, 30 from the wall, until the key is released and he comes back. Down
# (the way he faces, away from the wall) walks him off it. Quit then ends the
# program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

# where <label>: the hero's position printed.
where() { echo "spy h = scenaric.GetPosition(hero); print('$1 %%f %%f' %% (h.x, h.z))"; }

INPUT=$( {
  enter_first_level
  echo 'spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))'
  echo 'spy scenaric.SetPosition(hero, vertex(100.0, 0.0, 190.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))'
  camera_behind_hero
  frames 3
  held VK_UP 15
  frames 30
  where pressed
  echo presskey VK_LEFT
  for step in 1 2 3 4 5 6; do
    frames 5
    where strafe
  done
  echo releasekey VK_LEFT
  frames 45
  where back
  held VK_DOWN 30
  frames 5
  where away
  echo quit
} )
OUT=$WORK/wall.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|no link to|unknown key|unknown cmd' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
pressed=$(grep -m1 '^pressed ' "$OUT") || fail "no position against the wall" "$OUT"
back=$(grep -m1 '^back ' "$OUT") || fail "no position after the look" "$OUT"
away=$(grep -m1 '^away ' "$OUT") || fail "no position after walking away" "$OUT"
# Against the wall: 30 from its south face, at every position printed while
# he hugs it.
for line in "$pressed" $(grep '^strafe ' "$OUT" | tr ' ' ':') "$back"; do
  z=$(echo "$line" | tr ':' ' ' | awk '{ print $3 }')
  awk -v z="$z" 'BEGIN { exit !(z > 224.5 && z < 225.5) }' ||
    fail "the hero was not held 30 from the wall ($line)" "$OUT"
done
# Strafed west to the free end (the side probe reaches 50 past him: the face
# ends at x 180) and stayed there leaning out.
last=$(grep '^strafe ' "$OUT" | tail -1)
awk -v a="$pressed" -v b="$last" -v c="$back" 'BEGIN { split(a, p, " "); split(b, q, " "); split(c, r, " ");
  exit !(q[2] > p[2] + 20 && q[2] > 125 && q[2] < 135 && r[2] > 125 && r[2] < 135) }' ||
  fail "the strafe did not end at the wall's free end ($pressed / $last / $back)" "$OUT"
# Off the wall and away from it.
awk -v a="$back" -v b="$away" 'BEGIN { split(a, p, " "); split(b, q, " "); exit !(q[3] < p[3] - 50) }' ||
  fail "the hero did not walk away from the wall ($back / $away)" "$OUT"
echo "wall: ok ($pressed / $last / $away)"
