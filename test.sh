#!/usr/bin/env bash
# Builds everything and runs every test through CTest.
#   SANITIZE=1 ./test.sh       runs the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   SANITIZE=thread ./test.sh  runs the threaded tests under ThreadSanitizer: the host's threads
#                              and events, the audio device, the sound module and the microthreads
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
source "$ROOT/scripts/setup.sh" --all
cd "$BUILD_DIR"
if [ "${SANITIZE:-0}" = "thread" ]; then
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
  # Every sound test, then the threads and events, the audio device and the microthreads (less the
  # mixer's seeded run of millions of blocks, which is single-threaded).
  status=0
  ctest --output-on-failure -j"$(nproc)" --timeout 600 -L '^purple$' || status=1
  ctest --output-on-failure -j"$(nproc)" --timeout 600 \
    -R '^(SyncEvent|CriticalSection|Thread|Audio[A-Za-z]*|Uthread[A-Za-z]*)\.' \
    -E 'EveryCrossingOfTheCursor' || status=1
  exit $status
else
  ctest --output-on-failure -j"$(nproc)" --timeout 300
fi
