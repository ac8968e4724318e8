#!/usr/bin/env bash
# Builds the game if needed (the program and what makes its sample game, not
# the tests) and starts it from its sample game folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
source "$ROOT/scripts/setup.sh" --game
cd "$BUILD_DIR/game"
exec ../bin/keth
