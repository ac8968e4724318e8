#!/usr/bin/env bash
# The locked hero in a piped headless run of the first level: frames of a
# thirtieth of a second; the hero is put east of the practice target facing
# it and the following camera put back behind him, the change key (C) puts the
# pistol in his hand, Q locks him on the target, Left held a third of a
# second strafes him to his left, facing the target, and Control is pressed
# three times a second apart: three shots, three hits on the target (each
# hit is a shot's impact on it), the hero still facing it; E held unlocks.
# Quit then ends the program with code 0. (Only a locked hero strafes
# facing his target, and only the aim skill of a lock uses the pistol.)
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"


# The angle between the hero's facing and the line to the target, degrees.
facing='import mission01; a = scenaric.GetAngleBetweenActors(hero, mission01.practice); h = scenaric.GetPosition(hero)'

INPUT=$( {
  enter_first_level
  echo 'spy scenaric.SetPosition(hero, vertex(1050.0, 0.0, 520.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(1.0, 0.0, 0.0))'
  camera_behind_hero
  frames 3
  tap VK_C
  frames 25
  tap VK_Q
  frames 10
  echo 'spy import mission01, mission01_play, math'
  echo "spy print('before %%f %%f' %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z))"
  held VK_LEFT 10
  frames 5
  echo "spy $facing; print('strafed %%f %%f %%f' %% (h.x, h.z, abs(a)))"
  for _ in 1 2 3; do
    tap VK_CONTROL
    frames 30
  done
  echo "spy print('fired %%d %%d' %% (mission01_play.hero_shots[0], mission01.practice_hits[0]))"
  echo "spy $facing; print('facing %%f' %% abs(a))"
  held VK_E 15
  frames 5
  echo quit
} )
OUT=$WORK/lock.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|no link to|unknown key|unknown cmd' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
before=$(grep -m1 '^before ' "$OUT") || fail "nothing printed before the strafe" "$OUT"
strafed=$(grep -m1 '^strafed ' "$OUT") || fail "nothing printed after the strafe" "$OUT"
awk -v a="$before" -v b="$strafed" 'BEGIN { split(a, p, " "); split(b, q, " ");
  d = sqrt((q[2] - p[2]) ^ 2 + (q[3] - p[3]) ^ 2); exit !(d > 60 && q[4] < 10) }' ||
  fail "the strafe did not move the hero beside the target facing it ($before / $strafed)" "$OUT"
fired=$(grep -m1 '^fired ' "$OUT") || fail "nothing printed after the shots" "$OUT"
[ "$fired" = "fired 3 3" ] || fail "three presses of Control did not make three shots hitting the target ($fired)" "$OUT"
facing=$(grep -m1 '^facing ' "$OUT" | cut -d' ' -f2)
awk -v a="$facing" 'BEGIN { exit !(a < 10) }' || fail "the hero no longer faces the target ($facing)" "$OUT"
echo "lock: ok ($before / $strafed / $fired)"
