#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: install what is missing, configure,
# build and generate the sample game folder. Idempotent and quick when
# nothing changed.
#   BUILD_DIR   build folder (default: build, build-sanitize with SANITIZE=1,
#               build-tsan with SANITIZE=thread)
#   SANITIZE=1  AddressSanitizer + UndefinedBehaviorSanitizer build
#   SANITIZE=thread  ThreadSanitizer build of the threaded tests' programs only
#               (no game folder)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

PACKAGES=(cmake ninja-build g++ pkg-config ccache libsdl2-dev libepoxy-dev libgtest-dev libgmock-dev
          libbenchmark-dev libpng-dev libtiff-dev zlib1g-dev python3.11-dev python3-greenlet
          libfreetype-dev fonts-dejavu-core xvfb xauth libgl1-mesa-dri)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run:"
    echo "  sudo apt-get install -y ${missing[*]}"
    exit 1
  fi
fi

TARGETS=()
if [ "${SANITIZE:-0}" = "1" ]; then
  BUILD_DIR=${BUILD_DIR:-build-sanitize}
  EXTRA=(-DVANTREL_SANITIZE=ON)
elif [ "${SANITIZE:-0}" = "thread" ]; then
  BUILD_DIR=${BUILD_DIR:-build-tsan}
  EXTRA=(-DVANTREL_TSAN=ON -DVANTREL_BENCH=OFF)
  TARGETS=(test_platform test_purple test_green)
else
  BUILD_DIR=${BUILD_DIR:-build}
  EXTRA=()
fi
export BUILD_DIR

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja "${EXTRA[@]}" ${CMAKE_ARGS:-}
fi
if [ ${#TARGETS[@]} -gt 0 ]; then
  cmake --build "$BUILD_DIR" --target "${TARGETS[@]}"
  return 0 2>/dev/null || exit 0
fi
cmake --build "$BUILD_DIR"

# The sample game folder: hand-written sources plus generated binaries.
GAME="$BUILD_DIR/game"
mkdir -p "$GAME"
if [ -d data ]; then
  cp -ru data/. "$GAME/"
fi
if [ -x "$BUILD_DIR/bin/keth_databuilder" ]; then
  "$BUILD_DIR/bin/keth_databuilder" "$GAME"
fi
# The sample sounds, rewritten when the generator changed.
if [ ! "$GAME/sounds/sounds.dat" -nt "$BUILD_DIR/bin/keth_soundgen" ]; then
  "$BUILD_DIR/bin/keth_soundgen" "$GAME"
fi
# The sample fonts (ID_T10_FONT, ID_T12_FONT, ID_T16_FONT), baked again when
# the baker changed.
if [ ! "$GAME/fonts/fonts.dat" -nt "$BUILD_DIR/bin/keth_fontbake" ]; then
  "$BUILD_DIR/bin/keth_fontbake" "$GAME"
fi
# The HUD pictures (the frame-rate warning icon), drawn again when their
# generator changed.
if [ ! "$GAME/hud/hud.dat" -nt "$BUILD_DIR/bin/keth_hudgen" ]; then
  "$BUILD_DIR/bin/keth_hudgen" "$GAME"
fi
# The first sample level (MISSION01_IN, docs/sample-level.md), rebuilt when its
# builder or its world description changed.
if [ ! "$GAME/levels/levels.dat" -nt "$BUILD_DIR/bin/keth_levelgen" ] ||
   [ data/levels/mission01.lvl -nt "$GAME/levels/levels.dat" ]; then
  "$BUILD_DIR/bin/keth_levelgen" data/levels/mission01.lvl "$GAME"
fi
# The game folder's resource.dat: the hand-written descriptions of data/, then
# the generated ones.
{
  if [ -f data/resource.dat ]; then cat data/resource.dat; echo; fi
  cat "$GAME/sounds/sounds.dat"
  cat "$GAME/fonts/fonts.dat"
  cat "$GAME/hud/hud.dat"
  cat "$GAME/levels/levels.dat"
} > "$GAME/resource.dat"

# The main pak, globals.kth: the program's own buildPak copies every file that
# resource.dat names into it (start-up then reads the game's files from the
# pak only). Built again when the program or a file of the game folder is
# newer than the pak; written beside it and renamed over it when complete.
PAK="$GAME/globals.kth"
stale=$(find "$GAME" -type f -newer "$PAK" ! -name 'globals.kth*' ! -name '*.ini' ! -name '*.sav' \
          ! -name '*.pov' ! -name '*.ddx' ! -name '*.log' -print -quit 2>/dev/null || true)
if [ ! -f "$PAK" ] || [ "$BUILD_DIR/bin/keth" -nt "$PAK" ] || [ -n "$stale" ]; then
  rm -f "$PAK.new"
  log="$BUILD_DIR/buildpak.log"
  keth=$(cd "$BUILD_DIR/bin" && pwd)/keth
  if (cd "$GAME" && printf 'buildPak globals.kth.new\nquit\n' | VANTREL_HOST=headless "$keth") \
       >"$log" 2>&1 && grep -q "Finish to build pak" "$log" && [ -s "$PAK.new" ]; then
    mv -f "$PAK.new" "$PAK"
  else
    rm -f "$PAK.new"
    echo "Building $PAK failed; see $log" >&2
    exit 1
  fi
fi
