#!/usr/bin/env bash
# The keypad of the first level's room A in piped headless runs, used as a
# player would: the level is entered, the hero put within reach of the
# keypad (`spy`), and the contextual action (Space) brings the keypad up.
# A first run reads, through a `spy` line, the code that the level shows the
# player when the keypad comes up. A second run presses a wrong code (the
# inner door stays shut), then enters the code read with the arrows and
# Return: the door turns about 90 degrees, the hero did not walk while the
# arrows drove the keypad, and the inner door's objective ("Get from the
# stone room into the metal room") is not done, the hero still in the stone
# room. Quit ends each run with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

# The level entered, the hero within reach of the keypad, the keypad up.
keypad_up() {
  enter_first_level
  echo 'spy import math, mission01_play'
  echo 'spy scenaric.SetPosition(hero, vertex(1300.0, 10.0, 1200.0))'
  frames 10
  echo "spy print(\"door before \" + $door_heading)"
  tap VK_SPACE
  frames 4
}
# The door's horizontal heading in degrees.
door_heading='"%%.1f" %% math.degrees(math.atan2(scenaric.GetLookAt(door).z, scenaric.GetLookAt(door).x))'

no_error_line() {
  if grep -Eiq 'error|no link to|unknown key|unknown cmd' "$1"; then
    fail "an error line was printed" "$1"
  fi
}

# The first run: the code the level shows beside the keypad.
INPUT=$( {
  keypad_up
  echo 'spy print("keypad hint: " + mission01_play.KEYPAD_HINT)'
  echo quit
} )
OUT=$WORK/hint.out
run "$GAME" "$INPUT\n" "$OUT"
no_error_line "$OUT"
hint=$(grep -m1 '^keypad hint: ' "$OUT") || fail "the hint was not printed" "$OUT"

# The labels of the sample keypad, row by row: 1 to 9, 0, A, B.
code=$(echo "$hint" | sed -E 's/^keypad hint: [^0-9]*(([0-9AB] ?){5})\..*$/\1/')
keys=()
for label in $code; do
  case $label in
    [1-9]) keys+=($((label - 1))) ;;
    0) keys+=(9) ;;
    A) keys+=(10) ;;
    B) keys+=(11) ;;
  esac
done
[ "${#keys[@]}" -eq 5 ] || fail "no five-key code in the hint ($hint)" "$OUT"
wrong=0
for k in "${keys[@]}"; do [ "$k" -ne 0 ] && wrong=1; done
[ "$wrong" -eq 1 ] || fail "the level's code is the first key five times ($hint)" "$OUT"

# The keypad's cursor starts on its first key; keys are numbered row by row,
# four to a row. A key is reached with the arrows and pressed with Return,
# and its press (0.15 s) waited out.
at=0
press_key() {
  local key=$1
  while ((at % 4 < key % 4)); do tap VK_RIGHT; at=$((at + 1)); done
  while ((at % 4 > key % 4)); do tap VK_LEFT; at=$((at - 1)); done
  while ((at / 4 < key / 4)); do tap VK_DOWN; at=$((at + 4)); done
  while ((at / 4 > key / 4)); do tap VK_UP; at=$((at - 4)); done
  tap VK_RETURN
  frames 6
}

# The second run: a wrong code (the first key five times), then the code read.
INPUT=$( {
  keypad_up
  echo 'spy p = scenaric.GetPosition(hero)'
  echo 'spy print("hero at %%.1f %%.1f" %% (p.x, p.z))'
  for i in 1 2 3 4 5; do press_key 0; done
  frames 10
  echo "spy print(\"door after the wrong code \" + $door_heading)"
  for k in "${keys[@]}"; do press_key "$k"; done
  frames 60
  echo 'spy p = scenaric.GetPosition(hero)'
  echo "spy print(\"door after the code \" + $door_heading + \" hero at %%.1f %%.1f\" %% (p.x, p.z))"
  echo quit
} )
OUT=$WORK/keypad.out
run "$GAME" "$INPUT\n" "$OUT"
no_error_line "$OUT"

before=$(grep -m1 '^door before ' "$OUT" | cut -d' ' -f3) || true
shut=$(grep -m1 '^door after the wrong code ' "$OUT" | cut -d' ' -f6) || true
opened=$(grep -m1 '^door after the code ' "$OUT") || true
[ -n "$before" ] && [ -n "$shut" ] && [ -n "$opened" ] || fail "the door's heading was not printed" "$OUT"
turn() { awk -v a="$1" -v b="$2" 'BEGIN { d = b - a; while (d > 180) d -= 360; while (d < -180) d += 360;
  print (d < 0 ? -d : d) }'; }
awk -v t="$(turn "$before" "$shut")" 'BEGIN { exit !(t < 1) }' ||
  fail "the door moved after a wrong code ($before, then $shut)" "$OUT"
[ "$(grep -Ec '(^|>)Msg : Open the inner door DONE\.$' "$OUT")" -eq 0 ] ||
  fail "the inner door's objective was done with the hero still in the stone room" "$OUT"
now=$(echo "$opened" | cut -d' ' -f5)
awk -v t="$(turn "$before" "$now")" 'BEGIN { exit !(t > 88 && t < 92) }' ||
  fail "the door did not turn open ($before, then $opened)" "$OUT"
# The arrows drove the keypad, not the hero.
start=$(grep -m1 '^hero at ' "$OUT" | cut -d' ' -f3,4) || fail "the hero's place was not printed" "$OUT"
end=$(echo "$opened" | sed -E 's/^.* hero at //')
awk -v a="$start" -v b="$end" 'BEGIN { split(a, p, " "); split(b, q, " ");
  exit !((p[1] - q[1]) ^ 2 + (p[2] - q[2]) ^ 2 < 1) }' ||
  fail "the hero moved while the keypad was up ($start, then $end)" "$OUT"
echo "keypad: ok ($code; door $before, $shut after the wrong code, $now after the code)"
