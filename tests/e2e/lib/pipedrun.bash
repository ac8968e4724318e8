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
# to its shell; it must end by itself with code 0 (within 250 s: a busy machine running the whole
# suite, with other builds beside it, stretches a run of 15 s of CPU past a minute and a half; CTest
# gives each script 300 s). The sanitizer build's tests set a longer default in E2E_DEFAULT_RUN_SECONDS;
# E2E_RUN_SECONDS sets another limit, for a rerun on a machine busier still.
run() {
  local rc=0
  local seconds=${E2E_RUN_SECONDS:-${E2E_DEFAULT_RUN_SECONDS:-250}}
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

# climb_ladder: the input that puts the hero before the first level's ladder (its foot at (142, 0, 1225),
# the ladder facing east), facing it with the camera behind him, and lets the action key take him up
# onto the platform: 30 frames to settle, the tap, 300 frames for the climb.
climb_ladder() {
  echo 'spy scenaric.SetPosition(hero, vertex(82.0, 0.0, 1225.0))'
  echo 'spy scenaric.SetOrientation(hero, vertex(1.0, 0.0, 0.0))'
  camera_behind_hero
  frames 30
  tap VK_SPACE
  frames 300
}

# A steered run: the headless program reads its input from a pipe that the helpers below write to, and
# its output is read back as it comes, so that a run chooses its next keys from what the game reports
# (where the hero stands, where the camera looks), as a player chooses them from what he sees. The
# game only reads: nothing here sets a position. Frames pass while no line waits (the clock is the
# run's own, see enter_first_level), with the keys as the last lines left them.

# steer_start <folder> <output file>: starts the program in the folder; every line it prints goes to
# the output file (its errors beside it, <output file>.err).
steer_start() {
  local seconds=${E2E_RUN_SECONDS:-${E2E_DEFAULT_RUN_SECONDS:-250}}
  STEER_OUT=$2
  : >"$STEER_OUT"
  mkfifo "$WORK/steer.in" "$WORK/steer.out"
  (cd "$1" && VANTREL_HOST=headless exec timeout "$seconds" "$KETH" <"$WORK/steer.in" >"$WORK/steer.out" \
     2>"$STEER_OUT.err") &
  STEER_PID=$!
  exec {STEER_IN}>"$WORK/steer.in" {STEER_FROM}<"$WORK/steer.out"
}

# steer <line>...: lines for the program, in order, one a frame (a blank line passes a frame).
steer() { printf '%s\n' "$@" >&"$STEER_IN"; }

# steer_frames <n>: n frames.
steer_frames() { local i; for ((i = 0; i < $1; i++)); do printf '\n' >&"$STEER_IN"; done; }

# steer_ask <python expression>: the expression's value as the program's spy command prints it, in
# ANSWER once the program has printed it (every line before it goes to the output file). Fails the run
# when the program ends first.
steer_ask() {
  # The marker is joined at run time, so that the echoed command line never matches it.
  steer "spy print('@' + '@ ' + str($1))"
  local line
  while IFS= read -r -t 200 line <&"$STEER_FROM"; do
    printf '%s\n' "$line" >>"$STEER_OUT"
    if [[ $line == '@@ '* ]]; then
      ANSWER=${line#@@ }
      return 0
    fi
  done
  fail "the program ended or went silent before answering $1" "$STEER_OUT"
}

# steer_end: quit, the rest of the output read, and the program's exit code checked (0).
steer_end() {
  steer quit
  local line rc=0
  while IFS= read -r line <&"$STEER_FROM"; do printf '%s\n' "$line" >>"$STEER_OUT"; done
  wait "$STEER_PID" || rc=$?
  exec {STEER_IN}>&- {STEER_FROM}<&-
  if [ "$rc" -ne 0 ]; then
    cat "$STEER_OUT.err"
    fail "keth exited with $rc (124: it did not end)" "$STEER_OUT"
  fi
}

# hero_at: the hero's x and z, then the flat direction the camera looks along, in ANSWER
# ("x z cx cz").
hero_at() {
  steer_ask '"%.1f %.1f %.4f %.4f" % (scenaric.GetPosition(hero).x, scenaric.GetPosition(hero).z, scenaric.GetLookAt(camera).x, scenaric.GetLookAt(camera).z)'
}

# walk_to <x> <z> [within] [tries]: walks the hero to (x, z), within `within` (30) of it, by the arrows
# alone, as a player does: each try reads where he stands and where the camera looks, holds the arrows
# that point nearest the way there (the up arrow walks along the camera's look, the right arrow to its
# right, which is the world's left of it: +x lies on the screen's left looking north), for a stretch as
# long as the way left allows, then lets go. The down arrow goes with a side arrow only (back and to
# a side): he turns that way and walks. Fails the run, naming where he stood, when he is not there after `tries` (40) tries.
walk_to() {
  local x=$1 z=$2 within=${3:-30} tries=${4:-40} i keys frames k last="" still=0
  for ((i = 0; i < tries; i++)); do
    hero_at
    # Held fast (five tries without a step): no use trying on.
    if [ "${ANSWER% * *}" = "$last" ]; then
      still=$((still + 1))
      ((still < 5)) || break
    else
      still=0
    fi
    last=${ANSWER% * *}
    read -r keys frames < <(awk -v a="$ANSWER" -v x="$x" -v z="$z" -v w="$within" 'BEGIN {
      split(a, p, " "); dx = x - p[1]; dz = z - p[2]; d = sqrt(dx * dx + dz * dz)
      if (d <= w) { print "- 0"; exit }
      fx = p[3]; fz = p[4]; n = sqrt(fx * fx + fz * fz); if (n < 1e-6) { fx = 0; fz = 1; n = 1 }
      fx /= n; fz /= n
      # The camera right on the screen is the world (-fz, fx).
      u = dx * fx + dz * fz; v = -dx * fz + dz * fx
      deg = atan2(v, u) * 57.29578
      if (deg >= -25 && deg <= 25) keys = "VK_UP"
      else if (deg > 25 && deg <= 65) keys = "VK_UP,VK_RIGHT"
      else if (deg < -25 && deg >= -65) keys = "VK_UP,VK_LEFT"
      else if (deg > 0 && deg <= 112) keys = "VK_RIGHT"
      else if (deg < 0 && deg >= -112) keys = "VK_LEFT"
      else if (deg > 0) keys = "VK_DOWN,VK_RIGHT"
      else keys = "VK_DOWN,VK_LEFT"
      # About 6 cm a frame once walking; a stretch of at most two thirds of the way, 4 to 24 frames.
      f = int(d / 9); if (f < 4) f = 4; if (f > 24) f = 24
      print keys, f }')
    [ "$keys" = "-" ] && return 0
    for k in ${keys//,/ }; do steer "presskey $k"; done
    steer_frames "$frames"
    for k in ${keys//,/ }; do steer "releasekey $k"; done
    steer_frames 4
  done
  fail "the hero did not reach ($x, $z): he stands at ${ANSWER% * *}" "$STEER_OUT"
}
