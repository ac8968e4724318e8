#!/usr/bin/env bash
# The first level's two takedowns in a piped headless run: the hero takes
# the knife (C twice: the pistol, then the knife), is put close behind the
# patrolling guard and presses the action key (Control); the camera frames
# the scene with its neutralisation skill, the level counts the guard down
# ("a guard is neutralised (1)") and the down key walks the hero again, back
# from the knelt body before him (it stays as solid as it is drawn). The
# same for the lookout on the platform. The guards stay where they fell.
# Quit ends the run with code 0, and no error line is printed.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

position='"%%.1f %%.1f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z)'
# Where the camera stands seen from the hero: the angle off his facing and
# the distance. Following, it stands straight behind him (about 180 degrees);
# the neutralisation camera takes one of its viewpoints 45 or 135 degrees
# off the scene's axis, 430 to 450 from the scene.
framing='"%%.0f %%.0f" %% (abs(scenaric.GetAngleBetweenActors(hero, camera)), scenaric.GetDistanceBetweenActors(hero, camera))'
down='"%%d" %% len(mission01.takedown["down"])'

# take_down <name> <script placing the hero behind the guard> <label>: the
# hero put behind, the action key held, the scene played, the hero walked.
take_down() {
  echo "spy $2"
  camera_behind_hero
  frames 3
  held VK_CONTROL 3
  frames 10
  echo "spy print(\"framing$3 \" + $framing)"
  frames 60
  echo "spy print(\"down$3 \" + $down)"
  echo "spy print(\"at$3 %%.1f %%.1f\" %% (scenaric.GetPosition(mission01.$1).x, scenaric.GetPosition(mission01.$1).z))"
  echo "spy print(\"before$3 \" + $position)"
  echo "spy print(\"following$3 \" + $framing)"
  held VK_DOWN 30
  echo "spy print(\"walked$3 \" + $position)"
  frames 30
  echo "spy print(\"still$3 %%.1f %%.1f\" %% (scenaric.GetPosition(mission01.$1).x, scenaric.GetPosition(mission01.$1).z))"
}

behind_guard='g = scenaric.GetPosition(mission01.guard); a = scenaric.GetLookAt(mission01.guard); scenaric.SetPosition(hero, vertex(g.x - 110.0 * a.x, 0.0, g.z - 110.0 * a.z)); scenaric.SetOrientation(hero, a)'
behind_lookout='scenaric.SetPosition(hero, vertex(350.0, 200.0, 1190.0)); scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))'

INPUT=$( {
  verbose_diagnostics
  enter_first_level
  echo 'spy import mission01'
  echo 'spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))'
  tap VK_C
  frames 25
  tap VK_C
  frames 25
  take_down guard "$behind_guard" 1
  take_down lookout "$behind_lookout" 2
  echo quit
} )
OUT=$WORK/takedown.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|traceback|unknown cmd|no link to|unknown key' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
number() { grep -m1 "^$1 " "$2" | cut -d' ' -f2-; }
moved() { # moved <from label> <to label>: the distance between the two printed points
  read -r ax az <<<"$(number "$1" "$OUT")"
  read -r bx bz <<<"$(number "$2" "$OUT")"
  awk -v a="$ax" -v b="$az" -v c="$bx" -v d="$bz" 'BEGIN { printf "%.1f", sqrt((c-a)^2 + (d-b)^2) }'
}
for i in 1 2; do
  read -r angle gap <<<"$(number framing$i "$OUT")"
  awk -v a="$angle" -v d="$gap" 'BEGIN { exit !(a > 20 && a < 160 && d > 300 && d < 600) }' ||
    fail "takedown $i: the neutralisation camera did not frame it ($angle, $gap)" "$OUT"
  read -r angle gap <<<"$(number following$i "$OUT")"
  awk -v a="$angle" 'BEGIN { exit !(a > 160) }' || fail "takedown $i: the camera does not follow again ($angle)" "$OUT"
  [ "$(number down$i "$OUT")" = "$i" ] || fail "takedown $i: the guard was not taken down" "$OUT"
  grep -q "a guard is neutralised ($i)$" "$OUT" || fail "takedown $i: the level did not say so" "$OUT"
  awk -v d="$(moved before$i walked$i)" 'BEGIN { exit !(d > 50) }' ||
    fail "takedown $i: the down key did not walk the hero afterwards" "$OUT"
  awk -v d="$(moved at$i still$i)" 'BEGIN { exit !(d < 1) }' || fail "takedown $i: the guard got up" "$OUT"
done
echo "takedown: ok"
