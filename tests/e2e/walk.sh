#!/usr/bin/env bash
# The hero walked in a piped headless run: the game clock set to frames of a
# thirtieth of a second, Esc leaves the intro, the main menu's "Zadudadad In"
# enters the first level, the hero is placed in the open facing where the
# camera looks, the up key is held for 90 frames (3 s), and the
# hero's position printed before and after shows the ramped walk's distance
# (the speed grows by 350 a second from 50 to 175: about 503 in 3 s); quit
# then ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  enter_first_level
  # The hero in the open west of the courtyard, facing where the up key
  # walks it (the camera's look), the walker sent into room B. (0.9 m
  # before the building's wall, the camera behind him had no room and
  # swung to his side: the walk bent into the crate.)
  echo 'spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))'
  echo 'spy scenaric.SetPosition(hero, vertex(1700.0, 0.0, 500.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(-450.0, 0.0, -500.0))'
  camera_behind_hero
  frames 3
  echo 'spy print("before %%f %%f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
  # (run() hands the input to printf: the per cent signs above are doubled.)
  echo presskey VK_UP
  frames 90
  echo releasekey VK_UP
  echo 'spy print("after %%f %%f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
  frames 15
  echo quit
} )
OUT=$WORK/walk.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|no link to|unknown key|unknown cmd' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
before=$(grep -m1 '^before ' "$OUT") || fail "no position before the walk" "$OUT"
after=$(grep -m1 '^after ' "$OUT") || fail "no position after the walk" "$OUT"
# The flat distance (x and z) between the two, against the ramped walk's
# 503 within 5 %.
distance=$(awk -v a="$before" -v b="$after" 'BEGIN {
  split(a, p, " "); split(b, q, " ");
  printf "%.1f", sqrt((q[2] - p[2]) ^ 2 + (q[3] - p[3]) ^ 2) }')
awk -v d="$distance" 'BEGIN { exit !(d > 478 && d < 528) }' ||
  fail "the hero walked $distance (before: $before, after: $after)" "$OUT"
echo "walk: ok ($distance)"
