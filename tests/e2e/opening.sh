#!/usr/bin/env bash
# The first level's opening scene in a piped headless run: the stage opens
# with the hero and the guard greeting each other (the guard carried in front
# of the hero, the camera holding still, the keys doing nothing); at its end
# the hero is back in the player's hands, so that the up key walks him; quit
# then ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  verbose_diagnostics
  echo gametimesetvideomode 30
  tap VK_ESCAPE
  tap VK_DOWN
  tap VK_RETURN
  # A second in: the guard stands 240 in front of the hero and 120 aside.
  frames 30
  echo 'spy print("guard %%.0f %%.0f" %% (scenaric.GetPosition(guard).x, scenaric.GetPosition(guard).z))'
  echo 'spy print("hero %%.0f %%.0f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
  # The keys do nothing while the scene plays.
  echo presskey VK_UP
  frames 20
  echo releasekey VK_UP
  echo 'spy print("held %%.0f %%.0f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
  opening_scene
  # The camera behind the hero, so that the up key walks him ahead, and the
  # courtyard's walker sent into room B out of his way.
  echo 'spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))'
  camera_behind_hero
  frames 3
  echo 'spy print("before %%.0f %%.0f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
  echo 'spy print("guard back %%.0f %%.0f" %% (scenaric.GetPosition(guard).x, scenaric.GetPosition(guard).z))'
  echo presskey VK_UP
  frames 45
  echo releasekey VK_UP
  echo 'spy print("after %%.0f %%.0f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
  frames 5
  echo quit
} )
OUT=$WORK/opening.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|no link to|unknown key|unknown cmd|Invalid state name' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^mission01 begins$' "$OUT" || fail "the first level did not begin" "$OUT"
grep -q 'the opening scene ends$' "$OUT" || fail "the opening scene did not end" "$OUT"
hero=$(grep -m1 '^hero ' "$OUT") || fail "no hero position during the scene" "$OUT"
guard=$(grep -m1 '^guard ' "$OUT") || fail "no guard position during the scene" "$OUT"
held=$(grep -m1 '^held ' "$OUT") || fail "no hero position while the keys were held" "$OUT"
# The guard stands 240 in front of the hero (who faces +z) and 120 aside.
awk -v h="$hero" -v g="$guard" 'BEGIN { split(h, a, " "); split(g, b, " ");
  exit !((b[2] - a[2] - 120) ^ 2 < 25 && (b[3] - a[3] - 240) ^ 2 < 25) }' ||
  fail "the guard is not in front of the hero ($guard, $hero)" "$OUT"
[ "${held#held }" = "${hero#hero }" ] || fail "the hero moved during the scene ($hero, $held)" "$OUT"
# Set back on its mark once the scene is over, the guard walks its beat along
# the south wall (from x 1150 to 1750 at z 100).
awk -v g="$(grep -m1 '^guard back ' "$OUT")" 'BEGIN { split(g, b, " ");
  exit !(b[3] > 1100 && b[3] < 1800 && (b[4] - 100) ^ 2 < 400) }' ||
  fail "the guard is not back on its beat" "$OUT"
before=$(grep -m1 '^before ' "$OUT") || fail "no position before the walk" "$OUT"
after=$(grep -m1 '^after ' "$OUT") || fail "no position after the walk" "$OUT"
distance=$(awk -v a="$before" -v b="$after" 'BEGIN {
  split(a, p, " "); split(b, q, " ");
  printf "%.1f", sqrt((q[2] - p[2]) ^ 2 + (q[3] - p[3]) ^ 2) }')
awk -v d="$distance" 'BEGIN { exit !(d > 50) }' ||
  fail "the hero did not walk after the scene ($distance: $before, $after)" "$OUT"
echo "opening: ok ($distance)"
