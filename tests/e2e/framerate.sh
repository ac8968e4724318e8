#!/usr/bin/env bash
# The same walk at 30 and at 240 frames a second: in two piped headless runs
# the first level is entered, the game clock is set to frames of a thirtieth
# or a two-hundred-and-fortieth of a second, and the up key is held for 2 s of
# game time (60 or 480 frames) from where the opening scene leaves the hero.
# The hero's positions printed before and after give the distance walked,
# which must be the same at both rates within 3 % (about 340: the walk ramps
# up from 50 by 350 a second).
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

# walked <frames a second>: DISTANCE = how far the up key walks the hero in 2 s.
walked() {
  local rate=$1
  local input out
  input=$( {
    enter_first_level
    echo "gametimesetvideomode $rate"
    frames 3
    echo 'spy print("before %%f %%f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
    # (run() hands the input to printf: the per cent signs above are doubled.)
    echo presskey VK_UP
    frames $((2 * rate))
    echo releasekey VK_UP
    echo 'spy print("after %%f %%f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))'
    frames 3
    echo quit
  } )
  out=$WORK/walk$rate.out
  run "$GAME" "$input\n" "$out"
  if grep -Eiq 'error|no link to|unknown key|unknown cmd' "$out"; then
    fail "an error line was printed at $rate frames a second" "$out"
  fi
  grep -q '^GAMESTATE_STAGE is current$' "$out" || fail "the stage was not entered" "$out"
  local before after
  before=$(grep -m1 '^before ' "$out") || fail "no position before the walk" "$out"
  after=$(grep -m1 '^after ' "$out") || fail "no position after the walk" "$out"
  DISTANCE=$(awk -v a="$before" -v b="$after" 'BEGIN {
    split(a, p, " "); split(b, q, " ");
    printf "%.1f", sqrt((q[2] - p[2]) ^ 2 + (q[3] - p[3]) ^ 2) }')
}

walked 30
slow=$DISTANCE
walked 240
fast=$DISTANCE
awk -v s="$slow" -v f="$fast" 'BEGIN { exit !(s > 300 && s < 380 && f > 0.97 * s && f < 1.03 * s) }' ||
  { echo "FAIL: the hero walked $slow at 30 and $fast at 240 frames a second"; exit 1; }
echo "framerate: ok ($slow at 30, $fast at 240 frames a second)"
