#!/usr/bin/env bash
# The first level's barrel, missile and sun flare in a piped headless run:
# the hero, put 250 east of the explosive barrel facing it (the walker sent
# off, the guard deaf to his shots), draws the pistol (C), locks on the barrel (Q) and
# fires (Control): the barrel blows up once and hurts him; a second shot at
# the wreck does nothing. Put at the ladder's foot facing it, the action key
# takes him up onto the platform: one missile crosses the sky, and coming up
# again launches none. Nothing prints an error line and quit ends the
# program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

state='import mission01_blasts as b; print("blasts %%d missiles %%d life %%d" %% (b.barrel_blasts[0], b.missiles[0], scenaric.GetHitPoints(hero)))'

INPUT=$( {
  enter_first_level
  echo 'spy scenaric.SetPosition(walker, vertex(1800.0, 4.0, 1300.0))'
  echo 'spy import mission01_play; mission01_play.shot_listeners[:] = []'
  echo 'spy scenaric.SetPosition(hero, vertex(1400.0, 0.0, 850.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(1.0, 0.0, 0.0))'
  camera_behind_hero
  frames 3
  echo "spy $state"
  tap VK_C
  frames 25
  tap VK_Q
  frames 10
  tap VK_CONTROL
  frames 30
  echo "spy $state"
  tap VK_CONTROL
  frames 30
  echo 'spy import mission01_blasts as b; scenaric.SendEvent(hero, b.barrel, event.hit, 25)'
  frames 10
  echo "spy $state"
  held VK_E 15
  climb_ladder
  echo 'spy scenaric.SetPosition(hero, vertex(300.0, 0.0, 800.0))'
  frames 10
  echo 'spy scenaric.SetPosition(hero, vertex(350.0, 200.0, 1225.0))'
  frames 30
  echo "spy $state"
  echo 'spy print("blasts done")'
  frames 2
  echo quit
} )
OUT=$WORK/courtyardblasts.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|unable to|no description|no link to|unknown key|unknown cmd|not found|nothing shown|no sun flare' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
mapfile -t states < <(grep '^blasts [0-9]' "$OUT")
[ "${#states[@]}" -eq 4 ] || fail "the states were not all printed" "$OUT"
life() { awk '{ print $6 }' <<< "$1"; }
[[ "${states[0]}" == "blasts 0 missiles 0 "* ]] || fail "something went off early: ${states[0]}" "$OUT"
[[ "${states[1]}" == "blasts 1 missiles 0 "* ]] || fail "the shot did not blow the barrel up: ${states[1]}" "$OUT"
[ $(( $(life "${states[0]}") - $(life "${states[1]}") )) -eq 200 ] ||
  fail "the blast did not take its 200 hit points: ${states[0]} / ${states[1]}" "$OUT"
[ "${states[2]}" = "${states[1]}" ] || fail "a second shot did something: ${states[2]}" "$OUT"
[[ "${states[3]}" == "blasts 1 missiles 1 "* ]] || fail "not one missile from the platform: ${states[3]}" "$OUT"
grep -q '^blasts done$' "$OUT" || fail "the run did not reach its end" "$OUT"
echo "courtyardblasts: ok (${states[1]}; ${states[3]})"
