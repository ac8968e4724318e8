#!/usr/bin/env bash
# scripts/setup.sh on a scratch build folder, with cmake and ctest stood in
# for (the stand-in's build links the real programs into the folder's bin/):
# a second run changes nothing and builds nothing; two runs at once both
# succeed; a rebuilt pak holds what a fresh one holds; changed SANITIZE or
# CMAKE_ARGS configure again; an absolute BUILD_DIR works for run.sh and
# test.sh; run.sh builds only the program and the generators it runs,
# test.sh everything.
#   $1  path of keth (the other programs lie beside it)
#   $2  the game folder (unused)
set -euo pipefail
BIN=$(dirname "$(realpath "$1")")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
B=$WORK/build
GAME=$B/game
FAKE=$WORK/fake
LOG=$WORK/tools.log
mkdir -p "$FAKE"
: >"$LOG"

cat >"$FAKE/cmake" <<EOF
#!/usr/bin/env bash
echo "cmake \$*" >>"$LOG"
if [ "\$1" = --build ]; then
  mkdir -p "\$2/bin"
  ln -sf "$BIN"/keth "$BIN"/keth_* "\$2/bin/"
  exit 0
fi
while [ \$# -gt 0 ]; do [ "\$1" = -B ] && dir=\$2; shift; done
mkdir -p "\$dir" && : >"\$dir/build.ninja" && : >"\$dir/CMakeCache.txt"
EOF
cat >"$FAKE/ctest" <<EOF
#!/usr/bin/env bash
echo "ctest in \$PWD" >>"$LOG"
EOF
chmod +x "$FAKE/cmake" "$FAKE/ctest"

fail() {
  echo "FAIL: $1"
  [ -z "${2:-}" ] || { echo "---- output ----"; cat "$2"; }
  echo "---- cmake and ctest ----"
  cat "$LOG"
  exit 1
}

# setup <output file> [VAR=value...]: one run of scripts/setup.sh.
setup() {
  local out=$1
  shift
  env -u SANITIZE -u CMAKE_ARGS PATH="$FAKE:$PATH" BUILD_DIR="$B" "$@" bash "$ROOT/scripts/setup.sh" >"$out" 2>&1 ||
    fail "setup.sh failed" "$out"
}

# The entries of a pak: name and size, in directory order.
pak_list() {
  python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, version, offset, count = struct.unpack('<IIII', data[:16])
assert magic == 0xF4EA1072 and version == 0, 'not a finished pak'
for _ in range(count):
    end = data.index(b'\n', offset)
    begin, size = struct.unpack('<II', data[end + 1:end + 9])
    print(data[offset:end].decode('latin-1'), size)
    offset = end + 9
EOF
}

configures() { grep -c '^cmake -S' "$LOG" || true; }

# A fresh folder: configured, built, every builder run, the pak built.
setup "$WORK/first"
[ -s "$GAME/globals.kth" ] || fail "no pak was built" "$WORK/first"
[ "$(configures)" = 1 ] || fail "configured $(configures) times"
FRESH=$(pak_list "$GAME/globals.kth")
[[ "$FRESH" == *'levels\mission01\textures\sky.bmp '* ]] || fail "the fresh pak lacks the sky texture: $FRESH"

# Nothing changed: nothing is built or written, the pak is the same file.
stamp() { stat -c '%i %Y %s' "$@"; }
pak_before=$(stamp "$GAME/globals.kth")
dat_before=$(stamp "$GAME/resource.dat")
setup "$WORK/second"
[ "$(stamp "$GAME/globals.kth")" = "$pak_before" ] || fail "the second run built globals.kth again" "$WORK/second"
[ "$(stamp "$GAME/resource.dat")" = "$dat_before" ] || fail "the second run rewrote resource.dat" "$WORK/second"
if grep -q '^Game data:' "$WORK/second"; then fail "the second run built something" "$WORK/second"; fi
[ "$(configures)" = 1 ] || fail "the second run configured again"

# A file of the folder changed, and two runs at once: the second waits for
# the first, both succeed, the pak is built again and holds exactly what the
# fresh one held; resource.dat stays as it was.
touch "$GAME/fonts/t12.met"
(setup "$WORK/one") &
one=$!
(setup "$WORK/two") &
two=$!
wait "$one" || fail "the first of two runs at once failed" "$WORK/one"
wait "$two" || fail "the second of two runs at once failed" "$WORK/two"
[ "$(stamp "$GAME/globals.kth")" != "$pak_before" ] || fail "the pak was not built again" "$WORK/one"
[ "$(cat "$WORK/one" "$WORK/two" | grep -c '^Game data: globals.kth$')" = 1 ] ||
  fail "not exactly one of the two runs built the pak" "$WORK/one"
[ "$(stamp "$GAME/resource.dat")" = "$dat_before" ] || fail "resource.dat was rewritten" "$WORK/one"
AGAIN=$(pak_list "$GAME/globals.kth")
[ "$AGAIN" = "$FRESH" ] || fail "the rebuilt pak differs: $(diff <(echo "$FRESH") <(echo "$AGAIN") || true)"

# Configure arguments: a change configures again, the same ones do not. A
# program that no target builds is never run.
printf '#!/bin/sh\ntouch "%s/ran"\n' "$WORK" >"$B/bin/keth_databuilder"
chmod +x "$B/bin/keth_databuilder"
grep -q -- '-DVANTREL_SANITIZE=OFF' "$LOG" || fail "not configured without sanitizers"
setup "$WORK/args" CMAKE_ARGS="-DKETH_SETUP_PROBE=1"
[ "$(configures)" = 2 ] && tail -2 "$LOG" | grep -q -- '-DKETH_SETUP_PROBE=1' ||
  fail "CMAKE_ARGS did not configure again"
setup "$WORK/args" CMAKE_ARGS="-DKETH_SETUP_PROBE=1"
[ "$(configures)" = 2 ] || fail "the same CMAKE_ARGS configured again"
setup "$WORK/args" SANITIZE=1
[ "$(configures)" = 3 ] && tail -2 "$LOG" | grep -q -- '-DVANTREL_SANITIZE=ON' ||
  fail "SANITIZE=1 did not configure again"
setup "$WORK/args"
[ "$(configures)" = 4 ] && tail -2 "$LOG" | grep -q -- '-DVANTREL_SANITIZE=OFF' ||
  fail "leaving SANITIZE out did not configure again"
[ ! -e "$WORK/ran" ] || fail "keth_databuilder was run"

# An absolute BUILD_DIR: run.sh starts the program in its game folder,
# test.sh runs ctest in the build folder.
printf 'quit\n' | env -u SANITIZE -u CMAKE_ARGS PATH="$FAKE:$PATH" BUILD_DIR="$B" VANTREL_HOST=headless \
  bash "$ROOT/run.sh" >"$WORK/run" 2>&1 || fail "run.sh failed with an absolute BUILD_DIR" "$WORK/run"
grep -q 'Vantrel Debugging Shell' "$WORK/run" || fail "run.sh did not start the program" "$WORK/run"
env -u SANITIZE -u CMAKE_ARGS PATH="$FAKE:$PATH" BUILD_DIR="$B" bash "$ROOT/test.sh" >"$WORK/test" 2>&1 ||
  fail "test.sh failed with an absolute BUILD_DIR" "$WORK/test"
grep -qx "ctest in $B" "$LOG" || fail "test.sh did not run ctest in $B" "$WORK/test"

# What each builds: run.sh names the game's targets, every program the
# set-up runs among them (the program's target is keth_exe); test.sh builds
# every target.
run_build=$(grep "^cmake --build $B" "$LOG" | sed -n '${x;p};h')
test_build=$(grep "^cmake --build $B" "$LOG" | tail -1)
[ "$test_build" = "cmake --build $B" ] || fail "test.sh did not build everything: $test_build"
[[ "$run_build" == "cmake --build $B --target "* ]] || fail "run.sh built everything: $run_build"
for program in $(grep -o '"$BIN/keth[a-z_]*"' "$ROOT/scripts/setup.sh" | tr -d '"' | sed 's|^\$BIN/||' | sort -u); do
  [ "$program" = keth ] && program=keth_exe
  [[ " ${run_build#* --target } " == *" $program "* ]] || fail "run.sh does not build $program: $run_build"
done
if env -u SANITIZE -u CMAKE_ARGS PATH="$FAKE:$PATH" BUILD_DIR="$B" bash "$ROOT/scripts/setup.sh" --tests \
     >"$WORK/option" 2>&1; then
  fail "setup.sh took an unknown option" "$WORK/option"
fi
grep -q 'unknown option --tests' "$WORK/option" || fail "setup.sh did not name the unknown option" "$WORK/option"
echo "setup: passed"
