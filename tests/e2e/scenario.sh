#!/usr/bin/env bash
# The sample level's DOF manager read by the program from the game's pak:
# `loadDofs` loads LEVEL07_GRDOFMANAGER; outside a stage no script runs, so
# the door's CreateDof call is reported and the load goes on to the next
# command.
#   $1  path of keth
#   $2  the game folder (skipped when it has no scenario data)
set -euo pipefail
KETH=$(realpath "$1")
GAME=${2:-}
if [ -z "$GAME" ] || [ ! -f "$GAME/levels/scenario.dat" ]; then
  echo "no scenario data in '$GAME': skipped"
  exit 0
fi
OUT=$(mktemp)
trap 'rm -f "$OUT" "$OUT.err"' EXIT
rc=0
(cd "$GAME" && printf 'loadDofs\ntoggleGrBox\nquit\n' | VANTREL_HOST=headless timeout 60 "$KETH" >"$OUT" 2>"$OUT.err") || rc=$?
if [ "$rc" -ne 0 ]; then
  cat "$OUT" "$OUT.err"
  echo "FAIL: keth exited with $rc"
  exit 1
fi
if ! grep -q "^GrDofManager : no script to create DOOR_AB$" "$OUT"; then
  cat "$OUT"
  echo "FAIL: the door of LEVEL07_GRDOFMANAGER was not read"
  exit 1
fi
if grep -q "unknown cmd" "$OUT"; then
  cat "$OUT"
  echo "FAIL: a scenario command is missing"
  exit 1
fi
echo "ok"
