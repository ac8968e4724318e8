#!/usr/bin/env bash
# The first level played on foot by keys alone, from the hero's start mark, as a player plays it: no
# position is set from the console. A steered run (lib/steer.py, lib/onfoot.py) reads where the hero
# stands and where the camera looks and holds the arrows that lead along a route of way points: up the
# ramp onto the platform ("Reach the platform" completes), the knife drawn (C twice) and the lookout
# taken down from behind (Control), down the ramp and over the low block (climbed, crossed, jumped off),
# the patrolling guard closed in on, the pistol drawn (C), locked (Q) and fired (Control) until the
# guard falls, the hero still alive; north through the south entrance into room A, the keypad brought up
# (Space) and its code entered with the arrows and Return (the door opens; "Open the inner door" is not
# done yet), west through the detection beam (the alarm sounds) and the open door into room B ("Open the
# inner door" and "Search the building" complete). Each objective completes once and the hero lives throughout; a beat after the last one
# the level is complete and the victory screen comes: its Restart starts the level again from its
# beginning (the hero at his whole life, no room searched, the save of room B not taken back), played
# again without the lookout and the guard to the victory screen, and its "Quit the game" leads to the
# main menu. No error line is printed and quit ends the program with code 0. A leg that makes no headway fails the run, saying where the hero
# stood and where he and the camera looked.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"
python3 "$(dirname "$0")/lib/onfoot.py" "$KETH" "$GAME" "$WORK" through
