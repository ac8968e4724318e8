#!/usr/bin/env bash
# buildPak in a small generated game folder: every file resource.dat names
# (fonts with their bitmap and mask, level scripts with what they import) goes
# into the new pak, malformed lines are skipped, an existing file is refused,
# and the next start-up runs from the pak as its main pak.
#   $1  path of keth
#   $2  the game folder (unused: the runs happen in a scratch folder filled here)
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
echo "buildpak: passed"
