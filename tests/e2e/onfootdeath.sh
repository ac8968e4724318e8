#!/usr/bin/env bash
# The first level's guard, provoked on and on, by keys alone from the hero's start mark (a steered
# run, lib/steer.py and lib/onfoot.py; no position is set from the console): D at full life does
# nothing; the hero walks over the low block near the patrolling guard, turns to the practice target,
# draws the pistol (C), locks on the target (Q) and fires (Control), which the guard hears: a shot
# every 6 s keeps him provoked (he calms down 8 s after the last); the hero stands in the open while
# the guard's shots take his hit points (once hurt, D gives him a tenth of his life back), he falls
# and the game-over screen comes (the game state GAMESTATE_GAMEOVER). No error line is printed and
# quit ends the program with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"
python3 "$(dirname "$0")/lib/onfoot.py" "$KETH" "$GAME" "$WORK" death
