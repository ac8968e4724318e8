#!/usr/bin/env bash
# The first level's crate taken and pushed by keys alone from the hero's start mark (a steered run,
# lib/steer.py and lib/onfoot.py; no position is set from the console): over the low block, north past
# the crate and east along the middle of the gap between it and the building's wall to its north side.
# Turned to face the crate, Space takes it (the hero stands 125 from its centre), a tap of L swings the
# camera round behind him, and the arrow pointing at the crate on the screen pushes it a step (150)
# south. No error line is printed and quit ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"
python3 "$(dirname "$0")/lib/onfoot.py" "$KETH" "$GAME" "$WORK" crate
