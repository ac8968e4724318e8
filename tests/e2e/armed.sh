#!/usr/bin/env bash
# The hero armed in a piped headless run of the first level: frames of a
# thirtieth of a second, Esc leaves the intro, the main menu's first entry
# enters the level, the hero is put east of the target dummy facing it, the
# bound change key (C) is tapped twice (the pistol, then the knife), and the
# knife strike key (S) is tapped: a tap holds it over two frames, each asking
# for a strike, so the hero strikes twice, the first strike and the back
# strike, and the dummy counts two hits; the lunges (78 + 60 in the open)
# carry the hero forward up to the dummy, where his body meets its body, and
# no further: before, they carried him on through the dummy. Quit then ends
# the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  enter_first_level
  echo 'spy scenaric.SetPosition(hero, vertex(900.0, 0.0, -150.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(1.0, 0.0, 0.0))'
  frames 3
  tap VK_C
  frames 25
  tap VK_C
  frames 25
  echo 'spy import mission01'
  echo 'spy print("before %%d %%f" %% (mission01.dummy_hits[0], scenaric.GetPosition(hero).x))'
  tap VK_S
  frames 60
  echo 'spy print("after %%d %%f" %% (mission01.dummy_hits[0], scenaric.GetPosition(hero).x))'
  frames 5
  echo quit
} )
OUT=$WORK/armed.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|no link to|unknown key|unknown cmd' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
before=$(grep -m1 '^before ' "$OUT") || fail "nothing printed before the strikes" "$OUT"
after=$(grep -m1 '^after ' "$OUT") || fail "nothing printed after the strikes" "$OUT"
[ "$(echo "$before" | cut -d' ' -f2)" = 0 ] || fail "the dummy was hit before the strikes ($before)" "$OUT"
[ "$(echo "$after" | cut -d' ' -f2)" = 2 ] || fail "the two strikes did not hit the dummy twice ($after)" "$OUT"
# The dummy's centre stands at x 1000; the hero's body meets its body about
# 58 short of it.
awk -v a="$before" -v b="$after" 'BEGIN { split(a, p, " "); split(b, q, " "); d = q[3] - p[3];
  exit !(d > 20 && q[3] < 960) }' || fail "the strikes moved the hero oddly ($before / $after)" "$OUT"
echo "armed: ok ($before / $after)"
