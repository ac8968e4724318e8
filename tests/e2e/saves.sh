#!/usr/bin/env bash
# Saves in piped headless runs with a scratch save folder: the first level
# saves when the hero's entry into the metal room is signalled (through a
# `spy` line), the save file holds the level's stage; a second run's
# kesave_test lists the saves, announcing and skipping a truncated copy.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"
export XDG_DATA_HOME=$WORK/data
SAVES=$XDG_DATA_HOME/keth

INPUT=$( {
  verbose_diagnostics
  tap VK_ESCAPE
  tap VK_DOWN
  tap VK_RETURN
  printf '\n\n\n\n\n'
  echo 'spy mission01_play.RoomSearched("BOX_ROOM_B", "The metal room is searched.")(None)'
  printf '\n'
  echo quit
} )
OUT=$WORK/first.out
run "$GAME" "$INPUT\n" "$OUT"
if grep -Eiq 'error|unknown cmd|not saved' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^game saved at MISSION01_IN_LEVEL_CODE$' "$OUT" || fail "the level did not save" "$OUT"
[ -f "$SAVES/Keth_Player.sav" ] || fail "no save file in $SAVES" "$OUT"
grep -aq 'MISSION01_IN_LEVEL_CODE' "$SAVES/Keth_Player.sav" || fail "the save does not name the stage" "$OUT"
[ -z "$(find "$SAVES" -name '*.tmp')" ] || fail "a temporary file was left" "$OUT"

head -c 12 "$SAVES/Keth_Player.sav" > "$SAVES/Keth_Cut.sav"
cut_before=$(sha256sum < "$SAVES/Keth_Cut.sav")
OUT=$WORK/second.out
run "$GAME" "kesave_test\nquit\n" "$OUT"
grep -q '^Data Read : (42)(123)(176)(-32)$' "$OUT" || fail "kesave_test did not read its values" "$OUT"
grep -A1 '^Entry Found : Keth_Cut.sav$' "$OUT" | grep -q '^Save Keth_Cut.sav refused: ' ||
  fail "the truncated save was not announced and refused" "$OUT"
grep -A2 '^Entry Found : Keth_Player.sav$' "$OUT" | grep -q '_StageName : aBidonLevelName' ||
  fail "the player's save was not listed" "$OUT"
[ "$(sha256sum < "$SAVES/Keth_Cut.sav")" = "$cut_before" ] || fail "the truncated save was changed" "$OUT"

# Files named like saves that are none: a FIFO no writer opens, a link to an
# endless device and a huge (sparse) file. The listing refuses each at once
# (a hang would meet the run's time-out) and still lists the player's save.
mkfifo "$SAVES/Keth_Fifo.sav"
ln -s /dev/zero "$SAVES/Keth_Zero.sav"
truncate -s 300M "$SAVES/Keth_Huge.sav"
OUT=$WORK/third.out
run "$GAME" "kesave_test\nquit\n" "$OUT"
for name in Fifo Zero Huge; do
  grep -A1 "^Entry Found : Keth_$name.sav\$" "$OUT" | grep -q "^Save Keth_$name.sav refused: the file cannot be read" ||
    fail "Keth_$name.sav was not refused" "$OUT"
done
grep -A2 '^Entry Found : Keth_Player.sav$' "$OUT" | grep -q '_StageName : aBidonLevelName' ||
  fail "the player's save was not listed beside them" "$OUT"
[ -p "$SAVES/Keth_Fifo.sav" ] && [ "$(stat -c %s "$SAVES/Keth_Huge.sav")" = 314572800 ] ||
  fail "a refused file was changed" "$OUT"
rm -f "$SAVES/Keth_Fifo.sav" "$SAVES/Keth_Zero.sav" "$SAVES/Keth_Huge.sav"
echo "saves: ok"
