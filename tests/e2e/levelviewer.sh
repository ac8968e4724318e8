#!/usr/bin/env bash
# The level viewer's developer shell on the headless host: piped console
# lines run against the first sample level, one a frame, and "quit" ends it;
# without input the viewer stops after its first frame.
#   $1  path of keth (the viewer is beside it)
#   $2  the game folder (copied: texture dictionaries and screenshots are written)
set -euo pipefail
VIEWER=$(dirname "$(realpath "$1")")/keth_levelviewer
GAME=$(realpath "$2")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp -r "$GAME/resource.dat" "$GAME/levels" "$WORK/"
[ -d "$GAME/fonts" ] && cp -r "$GAME/fonts" "$WORK/"

fail() {
  echo "FAIL: $1"
  echo "---- output ----"
  cat "$WORK/out"
  exit 1
}

rc=0
(cd "$WORK" && printf 'iteratenodes W3dLight\npickedinfo\nlevelstats\nshoot view.bmp\nnosuchcommand\nquit\nlevelbbox\n' |
  VANTREL_HOST=headless timeout 120 "$VIEWER" >"$WORK/out" 2>"$WORK/err") || rc=$?
[ "$rc" -eq 0 ] || { cat "$WORK/err"; fail "the viewer exited with $rc"; }
TEXT=$(cat "$WORK/out")
[[ "$TEXT" == *$'>iteratenodes W3dLight\n'* ]] || fail "the line is echoed after the prompt"
[[ "$TEXT" == *"W3DNODE "* ]] || fail "pickedinfo dumps the picked light"
[[ "$TEXT" == *"  type: W3d"*"Light"* ]] || fail "the picked node is a light"
[[ "$TEXT" == *"  number of world sectors = "* ]] || fail "levelstats"
[[ "$TEXT" == *$'nosuchcommand\nunknown cmd \n'* ]] || fail "unknown commands are named"
[[ "$TEXT" != *"levelbbox"* ]] || fail "nothing runs after quit"
[ -s "$WORK/view.bmp" ] || fail "shoot wrote no picture"

# The hero picked and driven by the animation commands.
[ -d "$GAME/characters" ] && cp -r "$GAME/characters" "$WORK/"
rc=0
(cd "$WORK" && printf 'iteratenodes W3dAnimObject\nrd_print_channel\nrd_switch_hires\nrd_anim_facial_say_o\nrd_nbfr\nquit\n' |
  VANTREL_HOST=headless timeout 120 "$VIEWER" >"$WORK/out" 2>"$WORK/err") || rc=$?
[ "$rc" -eq 0 ] || { cat "$WORK/err"; fail "the viewer with the hero exited with $rc"; }
TEXT=$(cat "$WORK/out")
[[ "$TEXT" == *"Current Channels :"* ]] || fail "rd_print_channel lists the hero's channels"
[[ "$TEXT" == *"command suceed"* ]] || fail "rd_switch_hires hangs the head on the hero"
[[ "$TEXT" == *"OK : ChannelID = "* ]] || fail "rd_anim_facial_say_o plays on the head"
[[ "$TEXT" == *"rwframes."* ]] || fail "rd_nbfr counts the frames"

# No input at all: one frame, then a clean exit.
rc=0
(cd "$WORK" && VANTREL_HOST=headless timeout 60 "$VIEWER" </dev/null >"$WORK/out" 2>"$WORK/err") || rc=$?
[ "$rc" -eq 0 ] || { cat "$WORK/err"; fail "the viewer without input exited with $rc"; }
echo "PASS"
