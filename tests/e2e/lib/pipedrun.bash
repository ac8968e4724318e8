# Helpers of the end-to-end scripts that pipe lines into the program.

# take_arguments <keth> <game folder>: KETH and GAME as absolute paths, and WORK a scratch folder
# removed at exit.
take_arguments() {
  KETH=$(realpath "$1")
  GAME=$(realpath "$2")
  WORK=$(mktemp -d)
  trap 'rm -rf "$WORK"' EXIT
}

# fail <message> <output file>: prints the message and the program's output, and ends the script.
fail() {
  echo "FAIL: $1"
  echo "---- output ----"
  cat "$2"
  exit 1
}

# run <folder> <input> <output file>: runs the headless program in the folder with the input piped
# to its shell; it must end by itself with code 0 (within 300 s: the longest run took 54 s in the
# whole suite on 8 cores at a load of 30 to 50, about 10 s alone, so a busy machine still leaves it
# five times its time; CTest gives each script 600 s). The sanitizer build's tests set a longer default
# in E2E_DEFAULT_RUN_SECONDS; E2E_RUN_SECONDS sets another limit, for a rerun on a machine busier still.
run() {
  local rc=0
  local seconds=${E2E_RUN_SECONDS:-${E2E_DEFAULT_RUN_SECONDS:-300}}
  (cd "$1" && printf "$2" | VANTREL_HOST=headless timeout "$seconds" "$KETH" >"$3" 2>"$3.err") || rc=$?
  if [ "$rc" -ne 0 ]; then
    cat "$3.err"
    fail "keth exited with $rc (124: it did not end)" "$3"
  fi
  # Every model of the sample game finds its textures.
  if grep -q 'no image of that name' "$3.err"; then
    cat "$3.err"
    fail "a texture of the sample game is missing" "$3"
  fi
}

# verbose_diagnostics: the input that turns the game's own diagnostic lines on (the level scripts' "mission01
# begins", "the opening scene ends", "dialog over"...), for the runs that read them; without it they are
# not printed.
verbose_diagnostics() { echo 'SetBkBool VERBOSE_DIAGNOSTICS TRUE'; }

# tap <key>: the key down for one frame, then up for one (a blank line passes a frame).
tap() { printf 'presskey %s\n\nreleasekey %s\n\n' "$1" "$1"; }

# frames <n>: n blank lines, n frames.
frames() { local i; for ((i = 0; i < $1; i++)); do echo; done; }

# held <key> <frames>: the key down for that many frames, then up.
held() { printf 'presskey %s\n' "$1"; frames "$2"; printf 'releasekey %s\n\n' "$1"; }

# enter_first_level: the input that sets the game clock to frames of a thirtieth of a second, leaves the
# intro with Esc, enters the first level by the main menu's "Zadudadad In", lets five frames pass, lets
# the level's opening scene play (the hero is the player's again after it) and asks for the game state
# (the run then prints "GAMESTATE_STAGE is current").
enter_first_level() {
  echo gametimesetvideomode 30
  tap VK_ESCAPE
  tap VK_DOWN
  tap VK_RETURN
  frames 5
  opening_scene
  echo gamestate
}

# opening_scene: the frames the first level's opening scene takes (0.5 s of carrying and the 2 s
# greeting), with room to spare: 3.5 s at 30 frames a second.
opening_scene() { frames 105; }

# camera_behind_hero: the input that puts the following camera back behind the hero (after a script
# line has moved the hero): the camera state starts over from its initial follow placement.
camera_behind_hero() {
  echo 'spy import states; scenaric.SetCameraState(camera, states.CAMERASTATE_INIT_FOLLOW)'
}

# climb_ladder: the input that puts the hero before the first level's ladder (its foot at (192, 0, 1225),
# the ladder facing west), facing it with the camera behind him, and lets the action key take him up
# onto the platform: 30 frames to settle, the tap, 300 frames for the climb.
climb_ladder() {
  echo 'spy scenaric.SetPosition(hero, vertex(132.0, 0.0, 1225.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(1.0, 0.0, 0.0))'
  camera_behind_hero
  frames 30
  tap VK_SPACE
  frames 300
}
