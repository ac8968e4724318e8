#!/usr/bin/env bash
# Hostile numbers at the script and console boundaries, in a piped headless
# run on the first level: script calls of the camera skills' functions with
# a NaN angle and a distance of 1e39 are refused with messages naming the
# functions, and the camera keeps following the hero; setcamtranslationspeed
# 3e38 is brought to 1000 with a line, the free camera flown with the
# keypad's forward key stays finite, and set_camera_behind puts it back
# behind the hero. Quit ends the run with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

gap='"%%.1f" %% scenaric.GetDistanceBetweenActors(camera, hero)'
where='"%%f %%f %%f" %% (scenaric.GetPosition(camera).x, scenaric.GetPosition(camera).y, scenaric.GetPosition(camera).z)'

INPUT=$( {
  enter_first_level
  camera_behind_hero
  frames 10
  echo 'spy import skills'
  echo "spy skills.CameraInit(camera, 0.0, 100.0, 0.0, 0.0, 0.0, 1.0, float('nan'), 90.0, 300.0)"
  echo "spy skills.CameraInitRayCast(camera, 0.0, 100.0, 0.0, 0.0, 0.0, 1.0, 0.0, 90.0, 1e39)"
  frames 10
  echo "spy print(\"following \" + $gap)"
  echo 'setcamtranslationspeed 3e38'
  echo 'set_camera_fly'
  frames 3
  held VK_NUMPAD8 30
  echo "spy print(\"flown \" + $where)"
  echo 'set_camera_behind'
  frames 20
  echo "spy print(\"behind \" + $gap)"
  echo quit
} )
OUT=$WORK/hostile.out
run "$GAME" "$INPUT\n" "$OUT"
cat "$OUT.err" >>"$OUT"

# number <label>: the number printed after "<label> ".
number() { grep -m1 "^$1 " "$OUT" | awk '{ print $2 }'; }

grep -q 'CameraInit() argument 8 must be a finite float, not nan' "$OUT" ||
  fail "the NaN angle was not refused naming CameraInit" "$OUT"
grep -q 'CameraInitRayCast() argument 10 must be a finite float, not 1e+39' "$OUT" ||
  fail "the distance of 1e39 was not refused naming CameraInitRayCast" "$OUT"
awk -v d="$(number following)" 'BEGIN { exit !(d > 150 && d < 470) }' ||
  fail "the camera does not follow the hero after the refused calls" "$OUT"
grep -q 'setcamtranslationspeed: 3e38 is beyond 1000; the speed is 1000.000000' "$OUT" ||
  fail "the translation speed was not brought within 1000" "$OUT"
read -r fx fy fz <<<"$(grep -m1 '^flown ' "$OUT" | cut -d' ' -f2-)"
for v in "$fx" "$fy" "$fz"; do
  [[ "$v" =~ ^-?[0-9]+\.[0-9]+$ ]] || fail "the flying camera stands at $fx $fy $fz" "$OUT"
done
awk -v d="$(number behind)" -v f="$(number following)" 'BEGIN { exit !(d > 150 && d < 470 && d - f < 5 && f - d < 5) }' ||
  fail "set_camera_behind did not put the camera back behind the hero" "$OUT"
echo "PASS"
