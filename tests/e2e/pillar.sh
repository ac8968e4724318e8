#!/usr/bin/env bash
# The first level's pillar by keys alone from the hero's start mark (a steered run, lib/steer.py and
# lib/onfoot.py; no position is set from the console): empty-handed, as the level begins, the hero
# walks to the pillar and Space brings it down, the Vexel drawn for the scene; the scene over, his hand
# is empty again (Q and Control fire nothing), and C takes each weapon in turn: with the pistol and
# with the Vexel he keeps, Q locks and Control fires. No error line is printed and quit ends the
# program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"
python3 "$(dirname "$0")/lib/onfoot.py" "$KETH" "$GAME" "$WORK" pillar
