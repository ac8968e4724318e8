#!/usr/bin/env bash
# Builds the game if needed and starts it from its sample game folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
source "$ROOT/scripts/setup.sh"
cd "$BUILD_DIR/game"
exec ../bin/keth
