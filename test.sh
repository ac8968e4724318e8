#!/usr/bin/env bash
# Builds everything and runs every test through CTest.
#   SANITIZE=1 ./test.sh   runs the suite under AddressSanitizer + UndefinedBehaviorSanitizer
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
source "$ROOT/scripts/setup.sh"
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" --timeout 300
