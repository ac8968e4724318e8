#!/usr/bin/env bash
# buildPak in a small generated game folder: every file resource.dat names
# (fonts with their bitmap and mask, level scripts with what they import) goes
# into the new pak, malformed lines are skipped, an existing file is refused,
# and the next start-up runs from the pak as its main pak.
#   $1  path of keth
#   $2  the game folder (the sky model and its texture are taken from it; the
#       runs happen in a scratch folder filled here)
set -euo pipefail
KETH=$(realpath "$1")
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

mkdir -p "$GAME/textures" "$GAME/fonts" "$GAME/text" "$GAME/misc" "$GAME/levels/test"
printf 'tex' >"$GAME/textures/a.png"
printf 'two' >"$GAME/textures/two.png"
printf 'four' >"$GAME/textures/four.png"
printf 'hash' >"$GAME/textures/hash.png"
printf 'pre\n' >"$GAME/text/b.txt"
printf 'met' >"$GAME/fonts/c.met"
printf 'bmp' >"$GAME/fonts/c.bmp"
printf 'mask' >"$GAME/fonts/mc.bmp"
printf 'plain' >"$GAME/misc/plain.bin"
printf 'from helper import *\nprint("level script ran")\n' >"$GAME/levels/test/lvl.py"
printf 'VALUE = 1\n' >"$GAME/levels/test/helper.py"
cat >"$GAME/resource.dat" <<'EOF'
# the sample descriptions of this test
ID_A_TEX textures\a.png 0
ID_B_PRE text\b.txt 0
ID_C_FONT fonts\c 0
ID_TWO_TEX textures\two.png
ID_FOUR_TEX textures\four.png 0 1
#ID_HASH_TEX textures\hash.png 0
ID_GONE_TEX textures\gone.png 0
NOUNDERSCORE misc\plain.bin 0
LEVEL_TEST_CODE levels\test\lvl.py 0
EOF
: >"$GAME/configpc.ini"
: >"$GAME/kethpc.ini"

OUT=$WORK/build
run 'buildPak\nbuildPak globals.kth.new extra\nbuildPak globals.kth.new\nquit\n' "$OUT"
TEXT=$(cat "$OUT")
expect() { [[ "$TEXT" == *"$1"* ]] || fail "expected: $1" "$OUT"; }
reject() { [[ "$TEXT" != *"$1"* ]] || fail "not expected: $1" "$OUT"; }
# Wrong argument counts print the help line (the first line typed may follow
# the start-up lines rather than the first prompt).
expect $'buildPak\nbuildPak  {pakName} Build the pak file from resource.dat\n'
expect $'>buildPak globals.kth.new extra\nbuildPak  {pakName} Build the pak file from resource.dat\n'
for id in ID_A_TEX ID_B_PRE ID_C_FONT ID_GONE_TEX NOUNDERSCORE LEVEL_TEST_CODE; do
  expect "building $id"$'\n'
done
expect 'level script ran'
expect 'Finish to build pak'
reject 'building ID_TWO_TEX'
reject 'building ID_FOUR_TEX'
reject 'building #ID_HASH_TEX'
[ -s "$GAME/globals.kth.new" ] || fail "no pak written" "$OUT"

# An existing file is refused and left as it was; a pak that cannot be
# created builds nothing.
cp "$GAME/globals.kth.new" "$WORK/first.kth"
OUT=$WORK/again
run 'buildPak globals.kth.new\nbuildPak nosuch/new.kth\nquit\n' "$OUT"
TEXT=$(cat "$OUT")
expect $'buildPak globals.kth.new\ninvalid pak name : pak already exists\n'
expect 'unable to open pak nosuch/new.kth'
reject 'building ID_'
reject 'Finish to build pak'
cmp -s "$GAME/globals.kth.new" "$WORK/first.kth" || fail "the existing pak was changed" "$OUT"

# The next start-up opens it as the main pak: its directory lists every file.
mv "$GAME/globals.kth.new" "$GAME/globals.kth"
OUT=$WORK/list
run 'dumptoppack\nquit\n' "$OUT"
TEXT=$(cat "$OUT")
expect '  Name = globals.kth'
expect '  Mode = READ'
for f in 'resource.dat' 'textures\a.png' 'text\b.txt' 'fonts\c.met' 'fonts\c.bmp' 'fonts\mc.bmp' 'misc\plain.bin' \
         'levels\test\lvl.py' 'levels\test\helper.py'; do
  expect "        $f"$'\n'
done
for f in 'two.png' 'four.png' 'hash.png' 'gone.png'; do
  reject "$f"
done
expect '  Total number of files = 9'

# A resource described after start-up (the main pak's resource.dat does not
# name it) is loaded by the descriptions the command reads: the sky model's
# texture, which only its loading reads, goes into the pak too.
SOURCE=$(realpath "$2")
mkdir -p "$GAME/levels/mission01/textures"
cp "$SOURCE/levels/mission01/sky.clp" "$GAME/levels/mission01/"
cp "$SOURCE/levels/mission01/textures/sky.bmp" "$GAME/levels/mission01/textures/"
printf 'MISSION01_IN_W3DSKY levels\\mission01\\sky.clp 0\n' >>"$GAME/resource.dat"
OUT=$WORK/added
run 'buildPak added.kth\nquit\n' "$OUT"
TEXT=$(cat "$OUT")
expect 'building MISSION01_IN_W3DSKY'
expect 'Finish to build pak'
mv "$GAME/added.kth" "$GAME/globals.kth"
OUT=$WORK/addedlist
run 'dumptoppack\nquit\n' "$OUT"
TEXT=$(cat "$OUT")
expect $'        levels\\mission01\\sky.clp\n'
expect $'        levels\\mission01\\textures\\sky.bmp\n'
# The build reads the images, not this machine's dictionary files, and
# writes none.
[ -z "$(find "$GAME" -name '*.ddx')" ] || fail "the build wrote dictionary files" "$OUT"

# A file that cannot be copied whole (the disk refuses the pak's bytes past
# 64 KB) fails the build: no "Finish to build pak", and no pak is left.
rm -f "$GAME/globals.kth"
head -c 300000 /dev/zero | tr '\0' k >"$GAME/misc/big.bin"
printf 'ID_BIG_BIN misc\\big.bin 0\n' >>"$GAME/resource.dat"
OUT=$WORK/limited
rc=0
(trap '' XFSZ; ulimit -f 64; cd "$GAME" && printf 'buildPak limited.kth\nquit\n' |
  VANTREL_HOST=headless timeout 60 "$KETH") >"$OUT" 2>&1 || rc=$?
[ "$rc" -eq 0 ] || fail "keth exited with $rc" "$OUT"
TEXT=$(cat "$OUT")
expect 'failed to add file misc\big.bin to pak limited.kth'
expect 'unable to build pak limited.kth : a file could not be copied into it'
reject 'Finish to build pak'
[ ! -e "$GAME/limited.kth" ] || fail "the incomplete pak was left" "$OUT"

# Without resource.dat nothing is built.
mv "$GAME/resource.dat" "$WORK/resource.dat"
OUT=$WORK/nodescriptions
run 'buildPak none.kth\nquit\n' "$OUT"
TEXT=$(cat "$OUT")
expect 'unable to build pak none.kth : resource.dat cannot be read'
reject 'Finish to build pak'
[ ! -e "$GAME/none.kth" ] || fail "a pak was left without resource.dat" "$OUT"
echo "buildpak: passed"
