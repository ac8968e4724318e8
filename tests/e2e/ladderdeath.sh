#!/usr/bin/env bash
# The hero killed on the first level's ladder, by keys alone from the hero's start mark (steered runs,
# lib/steer.py and lib/onfoot.py; no position is set from the console): up the ramp, the lookout
# taken down, east along the platform at the top of the ladder until he stops at its edge; the action
# key takes him onto it going down, and the console's set_life 0 kills him getting on. In a second run
# he goes all the way down, climbs again from the foot and is killed getting on there. Each time he dies
# where he is (his death state prints "gameover"), the camera looks down at him and settles until the
# game-over screen (the stage tests check that it is the follow camera's), and quit ends the program
# with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"
mkdir "$WORK/down" "$WORK/up"
python3 "$(dirname "$0")/lib/onfoot.py" "$KETH" "$GAME" "$WORK/down" ladderdown
python3 "$(dirname "$0")/lib/onfoot.py" "$KETH" "$GAME" "$WORK/up" ladderup
