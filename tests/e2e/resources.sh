#!/usr/bin/env bash
# The resource descriptions in a game folder: start-up reads resource.dat and
# then locale.dat (whose entries win), sets up the lock folder from the
# configuration file (a probe that leaves the folder as it was), and the
# console's resource commands work on them.
#   $1  path of keth (keth_soundgen is beside it)
#   $2  the game folder (unused: the runs happen in a scratch folder filled here)
set -euo pipefail
KETH=$(realpath "$1")
SOUNDGEN=$(dirname "$KETH")/keth_soundgen
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
GAME=$WORK/game

fail() {
  echo "FAIL: $1"
  echo "---- output ----"
  cat "$2"
  exit 1
}

run() {  # run <input> <output file>
  local rc=0
  (cd "$GAME" && printf "$1" | VANTREL_HOST=headless timeout 60 "$KETH" >"$2" 2>"$2.err") || rc=$?
  [ "$rc" -eq 0 ] || { cat "$2.err"; fail "keth exited with $rc" "$2"; }
}

"$SOUNDGEN" "$GAME" >/dev/null
cp "$GAME/sounds/sounds.dat" "$GAME/resource.dat"
printf 'ID_MENUCLICK_S2DSB sounds\\weaponclick.wav 0\n' >"$GAME/locale.dat"
printf 'EXTRA_CLICK_S2DSB, sounds\\menuclick.wav, 0\n' >"$GAME/extra.dat"
mkdir "$GAME/locks"
printf 'a file of its own' >"$GAME/locks/test"  # the probe of the folder must not touch it
: >"$GAME/kethpc.ini"
printf 'SetBkString RESOURCE_MANAGER_LOCKING_FLAGS_PATH locks/\n' >"$GAME/configpc.ini"

OUT=$WORK/out1
run 'testfindpudatachunk DUSTWALK1_S2DSB\ntestfindpudatachunk ID_MENUCLICK_S2DSB\ntestfindpudatachunk EXTRA_CLICK_S2DSB\nparseresources extra.dat\ntestfindpudatachunk EXTRA_CLICK_S2DSB\nparseresources\nsavetest\nquit\n' "$OUT"
TEXT=$(cat "$OUT")
expect() { [[ "$TEXT" == *"$1"* ]] || fail "expected: $1" "$OUT"; }
expect $'testfindpudatachunk DUSTWALK1_S2DSB\nparsed sounds\\dustwalk1.wav ok\nwavsize='  # the start-up lines may follow the first prompt
expect $'>testfindpudatachunk ID_MENUCLICK_S2DSB\nparsed sounds\\weaponclick.wav ok'  # locale.dat wins
expect $'>testfindpudatachunk EXTRA_CLICK_S2DSB\ntestfindpudatachunk  \n'              # not described yet
expect $'>parseresources extra.dat\n\n>testfindpudatachunk EXTRA_CLICK_S2DSB\nparsed sounds\\menuclick.wav ok'
expect $'>parseresources\nparseresources  parse a resource file - arg is filename\n'
expect $'>savetest\n\n>quit'
# The probe of the folder leaves nothing behind and changes nothing there.
[ "$(ls -A "$GAME/locks")" = test ] && [ "$(cat "$GAME/locks/test")" = 'a file of its own' ] ||
  fail "the probe of the lock folder left a file or changed one" "$OUT"
[[ "$TEXT" != *"Invalid Resource Manager"* ]] || fail "valid lock folder refused" "$OUT"

# A lock folder that does not exist: both messages, and the program goes on.
printf 'SetBkString RESOURCE_MANAGER_LOCKING_FLAGS_PATH nosuch/\n' >"$GAME/configpc.ini"
OUT=$WORK/out2
run 'quit\n' "$OUT"
TEXT=$(cat "$OUT")
expect $'Invalid Resource Manager Locking Flags Path \n Change it in your ini file\ninvalid locking flags path nosuch/\n'
echo "resources: passed"
