#!/usr/bin/env bash
# Down the first level's ladder from its top by keys alone from the hero's start mark (a steered run,
# lib/steer.py and lib/onfoot.py; no position is set from the console): up the ramp, the lookout
# taken down, then east along the platform at the ladder's top with the arrows held until the hero
# stops. He stands at the edge above the ladder, not jumping off; Space takes him down the ladder, and
# he stands 50 in front of its foot. No error line is printed and quit ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"
python3 "$(dirname "$0")/lib/onfoot.py" "$KETH" "$GAME" "$WORK" laddertop
