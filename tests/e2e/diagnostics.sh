#!/usr/bin/env bash
# The terminal of a start and a short walk in piped headless runs. By default the game's own
# diagnostic lines (the level scripts' "level script mission01_in", "mission01 begins", "the opening
# scene ends", "mission01 ends") are not printed, while the lines the engine prints as specified are (the
# key-binding file's echoed "bind" lines, the texture manager's machine id, "compiling level : ...",
# the game states' life-cycle lines); with "SetBkBool VERBOSE_DIAGNOSTICS TRUE" in the game folder's
# configpc.ini each diagnostic line is printed once. Quit ends each run with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

# folder <name> <extra settings>: a game folder in WORK whose entries link to GAME's, with its own
# configpc.ini: GAME's and the extra lines after it.
folder() {
  mkdir "$WORK/$1"
  local entry
  for entry in "$GAME"/*; do
    [ "$(basename "$entry")" = configpc.ini ] || ln -s "$entry" "$WORK/$1/"
  done
  { cat "$GAME/configpc.ini"; printf '%s' "$2"; } >"$WORK/$1/configpc.ini"
}

INPUT=$( {
  enter_first_level
  camera_behind_hero
  held VK_UP 30
  frames 5
  echo quit
} )
DIAGNOSTICS=("level script mission01_in" "mission01 begins" "the opening scene ends" "mission01 ends")
SPECIFIED=('bind Keyboard CMD_CONTEXTUAL_ACTION VK_SPACE CLICK' 'WTEXTUREMANAGER INFO - machine id = '
           'compiling level : levels\mission01\mission01_in.py ... ' 'GameState_ExecuteSaveGame INIT !')

folder quiet ""
run "$WORK/quiet" "$INPUT\n" "$WORK/quiet.out"
folder verbose $'SetBkBool VERBOSE_DIAGNOSTICS TRUE\n'
run "$WORK/verbose" "$INPUT\n" "$WORK/verbose.out"

for out in quiet verbose; do
  grep -q 'GAMESTATE_STAGE is current' "$WORK/$out.out" || fail "the first level was not entered ($out)" "$WORK/$out.out"
  for line in "${SPECIFIED[@]}"; do
    grep -qF -- "$line" "$WORK/$out.out" || fail "the specified line \"$line\" was not printed ($out)" "$WORK/$out.out"
  done
done
for line in "${DIAGNOSTICS[@]}"; do
  n=$(grep -Ec "^>*$line\$" "$WORK/quiet.out" || true)
  [ "$n" -eq 0 ] || fail "\"$line\" was printed without the switch" "$WORK/quiet.out"
  n=$(grep -Ec "^>*$line\$" "$WORK/verbose.out" || true)
  [ "$n" -eq 1 ] || fail "\"$line\" was printed $n times with the switch on" "$WORK/verbose.out"
done
echo "diagnostics: ok (quiet by default, $(grep -c '' "$WORK/quiet.out") lines; $(grep -c '' "$WORK/verbose.out") with the switch)"
