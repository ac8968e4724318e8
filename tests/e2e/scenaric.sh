#!/usr/bin/env bash
# The first level's script in a piped headless run: the main menu's
# "Zadudadad In" enters the stage, the level prints its lines, the scheduler
# lists the hero, then the door and the camera among the active actors, a `spy` line reads the door's place
# through the script module, and quit ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  verbose_diagnostics
  # Frames of a thirtieth of a second of game time, however quickly they run
  # (the opening scene plays out in game time).
  echo gametimesetvideomode 30
  tap VK_ESCAPE
  tap VK_DOWN
  tap VK_RETURN
  printf '\n\n\n\n\n'
  opening_scene
  echo DumpActiveActors
  echo 'spy print("door at", scenaric.GetPosition(door))'
  echo quit
} )
OUT=$WORK/scenaric.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|unknown cmd' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
for line in '^level script mission01_in$' '^mission01 begins$' '^door at <1450\.000000 [-0-9.]* 1030\.000000>$'; do
  [ "$(grep -c -e "$line" "$OUT")" -eq 1 ] || fail "not printed once: $line" "$OUT"
done
# Named by the game's spyServices module.
grep -Eq '^1 / hero \(0x[0-9a-f]+\) : actor class Hero \(VarekSolvane\) *$' "$OUT" ||
  fail "the hero is not the first of the active actors" "$OUT"
grep -Eq '^[0-9]+ / door \(0x[0-9a-f]+\) : actor class Door \(GrDof\) *$' "$OUT" ||
  fail "the door is not among the active actors" "$OUT"
grep -Eq '^[0-9]+ / camera \(0x[0-9a-f]+\) : actor class Camera \(KeCamera\) *$' "$OUT" ||
  fail "the camera is not among the active actors" "$OUT"
echo "scenaric: ok"
