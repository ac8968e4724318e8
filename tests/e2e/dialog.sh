#!/usr/bin/env bash
# The first level's sentry in piped headless runs: the hero, put south of
# it, walks up with the up key until it is within reach; the two talk (the
# level prints "dialog started"), the arrows no longer walk the hero and the
# camera films the pair from near, line after line, until the level prints
# "dialog over"; then the camera follows the hero from behind again and the
# up key walks him. A second run cuts the dialog short with Return (the
# "Dialog" context's DIALOG_INTERRUPTED): it is over within a few frames.
# Quit ends each run with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

position='"%%.1f %%.1f" %% (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z)'
gap='"%%.1f" %% scenaric.GetDistanceBetweenActors(camera, hero)'
talking='"%%d" %% mission01_play.talk["running"]'

# The level entered, the hero south of the sentry facing it, walking up
# into reach.
walk_up() {
  verbose_diagnostics
  enter_first_level
  echo 'spy import mission01_play'
  echo 'spy scenaric.SetPosition(hero, vertex(880.0, 0.0, 1000.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(0.0, 0.0, 1.0))'
  camera_behind_hero
  frames 3
  held VK_UP 45
  frames 5
}

no_error_line() {
  if grep -Eiq 'error|traceback|unknown cmd' "$1"; then
    fail "an error line was printed" "$1"
  fi
}

# number <label> <output file>: the number printed after "<label> ".
number() { grep -m1 "^$1 " "$2" | awk '{ print $2 }'; }

# The first run: the whole dialog.
INPUT=$( {
  walk_up
  echo "spy print(\"during \" + $position)"
  echo "spy print(\"near \" + $gap)"
  held VK_UP 30
  echo "spy print(\"still \" + $position)"
  frames 200
  echo "spy print(\"talking \" + $talking)"
  frames 10
  echo "spy print(\"behind \" + $gap)"
  echo "spy print(\"before \" + $position)"
  held VK_UP 30
  echo "spy print(\"walked \" + $position)"
  echo quit
} )
OUT=$WORK/dialog.out
run "$GAME" "$INPUT\n" "$OUT"
no_error_line "$OUT"
grep -q 'dialog started' "$OUT" || fail "the dialog did not start" "$OUT"
grep -q 'dialog over' "$OUT" || fail "the dialog did not end" "$OUT"
[ "$(grep -m1 '^during ' "$OUT" | cut -d' ' -f2-)" = "$(grep -m1 '^still ' "$OUT" | cut -d' ' -f2-)" ] ||
  fail "the up key walked the hero during the dialog" "$OUT"
awk -v d="$(number near "$OUT")" 'BEGIN { exit !(d < 250) }' || fail "the camera did not film the pair from near" "$OUT"
[ "$(number talking "$OUT")" = 0 ] || fail "the dialog was still running" "$OUT"
awk -v d="$(number behind "$OUT")" 'BEGIN { exit !(d > 250 && d < 470) }' ||
  fail "the camera does not follow the hero again" "$OUT"
read -r bx bz <<<"$(grep -m1 '^before ' "$OUT" | cut -d' ' -f2-)"
read -r wx wz <<<"$(grep -m1 '^walked ' "$OUT" | cut -d' ' -f2-)"
awk -v a="$bx" -v b="$bz" -v c="$wx" -v d="$wz" 'BEGIN { exit !(sqrt((c-a)^2 + (d-b)^2) > 50) }' ||
  fail "the up key did not walk the hero after the dialog" "$OUT"

# The second run: Return cuts the dialog short.
INPUT=$( {
  walk_up
  echo "spy print(\"talking \" + $talking)"
  tap VK_RETURN
  frames 3
  echo "spy print(\"cut \" + $talking)"
  echo quit
} )
OUT=$WORK/cut.out
run "$GAME" "$INPUT\n" "$OUT"
no_error_line "$OUT"
[ "$(number talking "$OUT")" = 1 ] || fail "the dialog was not running" "$OUT"
[ "$(number cut "$OUT")" = 0 ] || fail "Return did not cut the dialog short" "$OUT"
grep -q 'dialog over' "$OUT" || fail "the dialog did not end" "$OUT"
echo "dialog: ok"
