#!/usr/bin/env bash
# The following camera played by keys alone in piped headless runs of the
# first level: from the hero's start mark (a) to the left along the
# courtyard's south wall, and (b) to the right, up to the south-east wall's
# east end and along its south face to the left. Every fifth frame a script
# line measures the camera: short lines out of its eye (15 along each axis)
# and the line from the hero's middle to the eye must meet nothing in the
# level, and the eye stands outside the hero; it prints "camera <label>
# <faults>" ("ok" when there are none). A third run (c) walks the hero to the
# left a few steps and lets him stop, the camera left beside him (his arrow
# keeps its meaning while held: held on, he would walk on straight and the
# camera would come round behind him); a tap of L swings it behind him;
# then, flown away (F held with keypad 8, forward past him along the south
# wall until the flown camera stops at a wall), a tap of B brings it
# back behind him: "behind <label> <degrees>" is the angle between the way
# the hero faces and the way the camera sees him (0 straight behind). The
# flown camera keeps real time, not the game's: each frame of the flight
# lasts a tenth of a second of wall time, however quickly the frames run.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

cat >"$WORK/camcheck.py" <<'EOF'
import __main__
import math
import scenaric
import time


def camcheck(label):
    h = scenaric.GetPosition(__main__.hero)
    c = scenaric.GetPosition(__main__.camera)
    middle = vertex(h.x, h.y + 100.0, h.z)
    faults = []
    for ax in ((1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)):
        end = vertex(c.x + 15.0 * ax[0], c.y + 15.0 * ax[1], c.z + 15.0 * ax[2])
        if not scenaric.CastRayOnWorld(c, end):
            faults.append("against%s" % (ax,))
    if not scenaric.CastRayOnWorld(middle, c):
        faults.append("hidden")
    if ((c.x - middle.x) ** 2 + (c.y - middle.y) ** 2 + (c.z - middle.z) ** 2) ** 0.5 < 100.0:
        faults.append("inside")
    print("camera %s %s (eye %.0f %.0f %.0f, hero %.0f %.0f %.0f)" % (
        label, " ".join(faults) or "ok", c.x, c.y, c.z, h.x, h.y, h.z))


def behind(label):
    h = scenaric.GetPosition(__main__.hero)
    c = scenaric.GetPosition(__main__.camera)
    f = scenaric.GetLookAt(__main__.hero)
    dx, dz = h.x - c.x, h.z - c.z
    print("behind %s %.0f" % (label, abs(math.degrees(math.atan2(f.x * dz - f.z * dx, f.x * dx + f.z * dz)))))


__main__.camcheck = camcheck
__main__.behind = behind
__main__.time = time
EOF

# checked <key or -> <frames> <label>: the key held (none for -) that many
# frames, the camera checked every fifth.
checked() {
  local i
  [ "$1" = - ] || printf 'presskey %s\n' "$1"
  for ((i = 1; i <= $2; i++)); do
    echo
    if ((i % 5 == 0)); then echo "spy camcheck('$3$i')"; fi
  done
  [ "$1" = - ] || printf 'releasekey %s\n\n' "$1"
}

route() {
  enter_first_level
  echo "spy exec(open('$WORK/camcheck.py').read())"
  "$@"
  echo quit
}
along_the_south_wall() { checked VK_LEFT 60 left; checked - 20 still; }
to_the_east_end() {
  checked VK_RIGHT 45 right; checked - 30 stop; checked VK_UP 30 up; checked - 30 wall
  checked VK_LEFT 60 along; checked - 30 end
}

# slow <n>: n frames of a tenth of a second of wall time each.
slow() { local i; for ((i = 0; i < $1; i++)); do echo 'spy time.sleep(0.1)'; done; }

back_behind() {
  held VK_LEFT 12; frames 10; echo "spy behind('stopped')"
  tap VK_L; frames 40; echo "spy behind('retimed')"
  printf 'presskey VK_F\npresskey VK_NUMPAD8\n'; slow 30; printf 'releasekey VK_NUMPAD8\nreleasekey VK_F\n'
  frames 10; echo "spy behind('flown')"
  tap VK_B; frames 40; echo "spy behind('back')"
}

for name in along_the_south_wall to_the_east_end; do
  OUT=$WORK/$name.out
  run "$GAME" "$(route $name)\n" "$OUT"
  grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "$name: the stage was not entered" "$OUT"
  checks=$(grep -c '^camera ' "$OUT" || true)
  [ "$checks" -ge 16 ] || fail "$name: only $checks camera checks were printed" "$OUT"
  if grep '^camera ' "$OUT" | grep -vq '^camera [^ ]* ok '; then
    fail "$name: $(grep '^camera ' "$OUT" | grep -v '^camera [^ ]* ok ' | head -1)" "$OUT"
  fi
  if grep -Eiq 'error|traceback' "$OUT"; then
    fail "$name: an error line was printed" "$OUT"
  fi
done
OUT=$WORK/back_behind.out
run "$GAME" "$(route back_behind)\n" "$OUT"
angle() { grep -m1 "^behind $1 " "$OUT" | awk '{ print $3 }'; }
for label in stopped retimed flown back; do
  [ -n "$(angle $label)" ] || fail "back_behind: no angle was printed for $label" "$OUT"
done
awk -v a="$(angle stopped)" 'BEGIN { exit !(a > 45) }' || fail "back_behind: the camera was behind the hero already" "$OUT"
awk -v a="$(angle retimed)" 'BEGIN { exit !(a < 15) }' || fail "back_behind: a tap of L did not swing the camera behind the hero" "$OUT"
awk -v a="$(angle flown)" 'BEGIN { exit !(a > 45) }' || fail "back_behind: the camera did not fly away" "$OUT"
awk -v a="$(angle back)" 'BEGIN { exit !(a < 15) }' || fail "back_behind: a tap of B did not bring the camera back behind the hero" "$OUT"
if grep -Eiq 'error|traceback' "$OUT"; then
  fail "back_behind: an error line was printed" "$OUT"
fi
echo "camera: ok"
