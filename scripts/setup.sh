#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: install what is missing, configure,
# build and generate the sample game folder. Idempotent and quick when
# nothing changed; runs on one build folder wait for each other.
#   scripts/setup.sh [--game | --all]
#   --game      build only what the game needs: the program and the
#               generators of the sample game (run.sh)
#   --all       build everything: tests, benchmarks and fuzz replays too
#               (test.sh; the default)
#   CMAKE_BUILD_PARALLEL_LEVEL  the most compile jobs at once (default: the
#               build tool's, about one per core)
#   BUILD_DIR   build folder (default: build, build-sanitize with SANITIZE=1,
#               build-tsan with SANITIZE=thread); exported as an absolute path
#   SANITIZE=1  AddressSanitizer + UndefinedBehaviorSanitizer build
#   SANITIZE=thread  ThreadSanitizer build of the threaded tests' programs only
#               (no game folder)
#   CMAKE_ARGS  more arguments for cmake's configure step
# The folder is configured again whenever SANITIZE or CMAKE_ARGS change.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"

BUILD_WHAT=all
case "${1:-}" in
  --game) BUILD_WHAT=game ;;
  --all | "") ;;
  *) echo "setup.sh: unknown option $1 (--game or --all)" >&2; exit 2 ;;
esac
# What the game folder below is made with: the program and the generators.
GAME_TARGETS=(keth_exe keth_soundgen keth_fontbake keth_hudgen keth_menugen keth_fxgen keth_codgen
              keth_levelgen keth_scenariogen keth_chargen keth_dialoggen keth_portraitgen)

PACKAGES=(cmake ninja-build g++ pkg-config ccache libsdl2-dev libepoxy-dev libgtest-dev libgmock-dev
          libbenchmark-dev libpng-dev libtiff-dev zlib1g-dev python3.11-dev python3-greenlet
          libfreetype-dev fonts-dejavu-core xvfb xauth libgl1-mesa-dri libespeak-ng-dev)

installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null |
             awk '/ install ok installed$/ { print $1 }' || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if [[ $'\n'"$installed"$'\n' != *$'\n'"$p"$'\n'* ]]; then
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
  MODE=(-DVANTREL_SANITIZE=ON)
  # The programs load the interpreter's modules at run time: the sanitizer keeps
  # out of those modules' thread-local blocks (docs/scripting.md says why).
  # Options given by the caller come after, and win.
  export ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
elif [ "${SANITIZE:-0}" = "thread" ]; then
  BUILD_DIR=${BUILD_DIR:-build-tsan}
  MODE=(-DVANTREL_TSAN=ON -DVANTREL_BENCH=OFF)
  TARGETS=(test_platform test_purple test_green)
else
  BUILD_DIR=${BUILD_DIR:-build}
  MODE=(-DVANTREL_SANITIZE=OFF)
fi
# Absolute from here on (a relative one is taken from the repository's root).
mkdir -p "$BUILD_DIR"
BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
export BUILD_DIR

# Everything below works in the build folder, one run at a time: a second run
# waits for the first (the lock goes with the subshell).
(
  flock 9

  # Configured again, from a fresh cache, whenever the arguments differ from
  # those the folder was configured with.
  CONFIGURE=(-G Ninja "${MODE[@]}" ${CMAKE_ARGS:-})
  STAMP="$BUILD_DIR/.configure-arguments"
  if [ ! -f "$BUILD_DIR/build.ninja" ] || [ ! -f "$STAMP" ] ||
     [ "$(cat "$STAMP")" != "${CONFIGURE[*]}" ]; then
    rm -f "$BUILD_DIR/CMakeCache.txt" "$STAMP"
    cmake -S . -B "$BUILD_DIR" "${CONFIGURE[@]}"
    printf '%s' "${CONFIGURE[*]}" > "$STAMP"
  fi
  if [ ${#TARGETS[@]} -gt 0 ]; then
    cmake --build "$BUILD_DIR" --target "${TARGETS[@]}"
    exit 0
  fi
  if [ "$BUILD_WHAT" = game ]; then
    cmake --build "$BUILD_DIR" --target "${GAME_TARGETS[@]}"
  else
    cmake --build "$BUILD_DIR"
  fi

  BIN="$BUILD_DIR/bin"
  GAME="$BUILD_DIR/game"
  # Each step that runs says so; a run with nothing changed prints none.
  step() { echo "Game data: $*"; }

  # The sample game folder: hand-written sources plus generated binaries.
  mkdir -p "$GAME"
  if [ -d data ]; then
    cp -ru data/. "$GAME/"
  fi
  # The sample sounds, rewritten when the generator changed.
  if [ ! "$GAME/sounds/sounds.dat" -nt "$BIN/keth_soundgen" ]; then
    step "sounds"
    "$BIN/keth_soundgen" "$GAME"
  fi
  # The sample fonts (ID_T10_FONT, ID_T12_FONT, ID_T16_FONT), baked again when
  # the baker changed.
  if [ ! "$GAME/fonts/fonts.dat" -nt "$BIN/keth_fontbake" ]; then
    step "fonts"
    "$BIN/keth_fontbake" "$GAME"
  fi
  # The HUD pictures (the frame-rate warning icon), drawn again when their
  # generator changed.
  if [ ! "$GAME/hud/hud.dat" -nt "$BIN/keth_hudgen" ]; then
    step "HUD pictures"
    "$BIN/keth_hudgen" "$GAME"
  fi
  # The front-end pictures (intro emblems, title, key caps, game-over and
  # victory pictures), drawn again when their generator changed.
  if [ ! "$GAME/frontend/frontend.dat" -nt "$BIN/keth_menugen" ]; then
    step "front-end pictures"
    "$BIN/keth_menugen" "$GAME"
  fi
  # The effect textures (smoke puff, spark glow), drawn again when their
  # generator changed.
  if [ ! "$GAME/effects/effects.dat" -nt "$BIN/keth_fxgen" ]; then
    step "effect textures"
    "$BIN/keth_fxgen" "$GAME"
  fi
  # The sample code panels (docs/codepanels.md): a keypad and a value grid
  # with their pictures and sounds, written again when their generator changed.
  if [ ! "$GAME/codepanels/codepanels.dat" -nt "$BIN/keth_codgen" ]; then
    step "code panels"
    "$BIN/keth_codgen" "$GAME"
  fi
  # The first sample level (MISSION01_IN, docs/sample-level.md), rebuilt when its
  # builder or its world description changed.
  if [ ! "$GAME/levels/levels.dat" -nt "$BIN/keth_levelgen" ] ||
     [ data/levels/mission01.lvl -nt "$GAME/levels/levels.dat" ]; then
    step "first sample level"
    "$BIN/keth_levelgen" data/levels/mission01.lvl "$GAME"
  fi
  # The sample level's scenario data (docs/scenario.md): path-finder zones,
  # scenario database and DOF manager, rewritten when the generator or its
  # description changed.
  if [ ! "$GAME/levels/scenario.dat" -nt "$BIN/keth_scenariogen" ] ||
     [ data/levels/mission01.scn -nt "$GAME/levels/scenario.dat" ]; then
    step "scenario data"
    "$BIN/keth_scenariogen" data/levels/mission01.scn "$GAME"
  fi
  # The tutorial yard (TUTORIAL_LEVEL_CODE, docs/sample-level.md): its level
  # and world beside the first level, and its scenario data, each rewritten
  # when its generator or its description changed.
  if [ ! "$GAME/levels/tutorial.dat" -nt "$BIN/keth_levelgen" ] ||
     [ data/levels/tutorial.lvl -nt "$GAME/levels/tutorial.dat" ]; then
    step "tutorial yard"
    "$BIN/keth_levelgen" --yard data/levels/tutorial.lvl "$GAME"
  fi
  if [ ! "$GAME/levels/tutorial_scenario.dat" -nt "$BIN/keth_scenariogen" ] ||
     [ data/levels/tutorial.scn -nt "$GAME/levels/tutorial_scenario.dat" ]; then
    step "tutorial scenario data"
    "$BIN/keth_scenariogen" data/levels/tutorial.scn "$GAME" 'levels\tutorial_scenario.dat'
  fi
  # The sample characters (docs/character.md), written again when their
  # generator or their description changed.
  if [ ! "$GAME/characters/characters.dat" -nt "$BIN/keth_chargen" ] ||
     [ data/characters/varek.chr -nt "$GAME/characters/characters.dat" ]; then
    step "sample characters"
    "$BIN/keth_chargen" data/characters/varek.chr "$GAME"
  fi
  # The sample dialog (docs/dialogs.md): the dialog, its subtitles and its
  # synthesised voices, written again when the generator or the description
  # changed.
  if [ ! "$GAME/dialogs/sentry.dat" -nt "$BIN/keth_dialoggen" ] ||
     [ data/dialogs/sentry.dialog -nt "$GAME/dialogs/sentry.dat" ]; then
    step "sample dialog"
    "$BIN/keth_dialoggen" data/dialogs/sentry.dialog "$GAME"
  fi
  # The main menu's portrait of the sample hero, rendered by the engine from
  # the characters and the level: again when its generator or either changed.
  if [ ! "$GAME/portrait/portrait.dat" -nt "$BIN/keth_portraitgen" ] ||
     [ "$GAME/characters/characters.dat" -nt "$GAME/portrait/portrait.dat" ] ||
     [ "$GAME/levels/levels.dat" -nt "$GAME/portrait/portrait.dat" ]; then
    step "portrait"
    "$BIN/keth_portraitgen" "$GAME" >"$BUILD_DIR/portraitgen.log" 2>&1 ||
      { cat "$BUILD_DIR/portraitgen.log" >&2; exit 1; }
  fi
  # The game folder's resource.dat: the hand-written descriptions of data/, then
  # the generated ones. Replaced only when its content changes, so that an
  # unchanged folder keeps its pak.
  {
    if [ -f data/resource.dat ]; then cat data/resource.dat; echo; fi
    cat "$GAME/sounds/sounds.dat"
    cat "$GAME/fonts/fonts.dat"
    cat "$GAME/hud/hud.dat"
    cat "$GAME/frontend/frontend.dat"
    cat "$GAME/portrait/portrait.dat"
    cat "$GAME/effects/effects.dat"
    cat "$GAME/codepanels/codepanels.dat"
    cat "$GAME/levels/levels.dat"
    cat "$GAME/levels/scenario.dat"
    cat "$GAME/levels/tutorial.dat"
    cat "$GAME/levels/tutorial_scenario.dat"
    cat "$GAME/characters/characters.dat"
    cat "$GAME/dialogs/sentry.dat"
  } > "$BUILD_DIR/resource.dat.new"
  if cmp -s "$BUILD_DIR/resource.dat.new" "$GAME/resource.dat"; then
    rm -f "$BUILD_DIR/resource.dat.new"
  else
    step "resource.dat"
    mv -f "$BUILD_DIR/resource.dat.new" "$GAME/resource.dat"
  fi

  # The main pak, globals.kth: the program's own buildPak copies every file that
  # resource.dat names into it (start-up then reads the game's files from the
  # pak only). Built again when the program or a file of the game folder is
  # newer than the pak; written beside it and renamed over it when complete.
  PAK="$GAME/globals.kth"
  stale=$(find "$GAME" -type f -newer "$PAK" ! -name 'globals.kth*' ! -name '*.ini' ! -name '*.sav' \
            ! -name '*.pov' ! -name '*.ddx' ! -name '*.log' -print -quit 2>/dev/null || true)
  if [ ! -f "$PAK" ] || [ "$BIN/keth" -nt "$PAK" ] || [ -n "$stale" ]; then
    step "globals.kth"
    rm -f "$PAK.new"
    log="$BUILD_DIR/buildpak.log"
    if (cd "$GAME" && printf 'buildPak globals.kth.new\nquit\n' | VANTREL_HOST=headless "$BIN/keth") \
         >"$log" 2>&1 && grep -q "Finish to build pak" "$log" && [ -s "$PAK.new" ]; then
      mv -f "$PAK.new" "$PAK"
    else
      rm -f "$PAK.new"
      echo "Building $PAK failed; see $log" >&2
      exit 1
    fi
  fi
) 9>"$BUILD_DIR/.setup.lock"
