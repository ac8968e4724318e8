#!/usr/bin/env bash
# The sample data builders when the disk refuses their bytes: under a
# file-size limit just below their largest file, each must fail, leave the
# files of its earlier run as they were (its list of descriptions included)
# and no temporary file; run again without the limit, it succeeds and writes
# the same files.
#   $1  path of keth (the builders lie beside it)
#   $2  the game folder (the portrait is rendered from its characters and
#       level; every builder writes into a scratch folder)
set -euo pipefail
BIN=$(dirname "$(realpath "$1")")
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL: $1"
  [ -z "${2:-}" ] || { echo "---- output ----"; cat "$2"; }
  exit 1
}

# Checksums of every file under a folder.
sums() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }

# Size in KB of a folder's largest file, rounded down: a limit that refuses
# only that file's last bytes (those a buffered writer hands over at close).
limit_for() { find "$1" -type f -printf '%s\n' | sort -n | tail -1 | awk '{ print int(($1 - 1) / 1024) }'; }

# check <name> <folder> <command...>
check() {
  local name=$1 folder=$2
  shift 2
  local log=$WORK/$name.log
  "$@" >"$log" 2>&1 || fail "$name did not run" "$log"
  local before limit rc=0
  before=$(sums "$folder")
  limit=$(limit_for "$folder")
  # The limit's signal is ignored, so writes fail as on a full disk.
  (trap '' XFSZ; ulimit -f "$limit"; exec "$@") >"$log" 2>&1 || rc=$?
  [ "$rc" -ne 0 ] || fail "$name reported success under a limit of $limit KB" "$log"
  [ "$(sums "$folder")" = "$before" ] || fail "$name changed its files when it failed" "$log"
  [ -z "$(find "$folder" -name '*.tmp')" ] || fail "$name left temporary files" "$log"
  "$@" >"$log" 2>&1 || fail "$name did not run again" "$log"
  [ "$(sums "$folder")" = "$before" ] || fail "$name wrote other files the second time" "$log"
}

mkdir -p "$WORK/world"
check worldgen "$WORK/world" "$BIN/keth_worldgen" "$ROOT/data/levels/example.lvl" "$WORK/world/example.wld"
check levelgen "$WORK/level" "$BIN/keth_levelgen" "$ROOT/data/levels/mission01.lvl" "$WORK/level"
check fontbake "$WORK/fonts" "$BIN/keth_fontbake" "$WORK/fonts"
check soundgen "$WORK/sounds" "$BIN/keth_soundgen" "$WORK/sounds"
check hudgen "$WORK/hud" "$BIN/keth_hudgen" "$WORK/hud"
check menugen "$WORK/menus" "$BIN/keth_menugen" "$WORK/menus"
check portraitgen "$WORK/portrait" "$BIN/keth_portraitgen" "$2" "$WORK/portrait"
check chargen "$WORK/characters" "$BIN/keth_chargen" "$ROOT/data/characters/varek.chr" "$WORK/characters"
check dialoggen "$WORK/dialogs" "$BIN/keth_dialoggen" "$ROOT/data/dialogs/sentry.dialog" "$WORK/dialogs"
echo "generators: passed"
