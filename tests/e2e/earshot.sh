#!/usr/bin/env bash
# The first level's guard hears the hero's pistol, by keys alone from the hero's start mark (a steered
# run, lib/steer.py and lib/onfoot.py; no position is set from the console): out through the south
# gate onto the sand east of the target dummy, turned to it, the pistol drawn (C), locked (Q) and fired
# twice (Control) at the dummy while the guard walks his beat more than 5 m off behind the courtyard's
# wall; the shots provoke him, and once the hero is back in the courtyard he fires at him. No error
# line is printed and quit ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"
python3 "$(dirname "$0")/lib/onfoot.py" "$KETH" "$GAME" "$WORK" earshot
