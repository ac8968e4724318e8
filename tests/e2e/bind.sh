#!/usr/bin/env bash
# Key bindings typed into the running program: `SetCommandContext` and `bind`
# reach the controller manager, and every refused binding prints its message.
#   $1  path of keth
#   $2  the game folder (typed bindings run in an empty scratch folder; the game's own in this one)
set -euo pipefail
KETH=$(realpath "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
# Empty command files: the first typed line follows the banner's prompt.
: >"$WORK/configpc.ini"
: >"$WORK/kethpc.ini"

fail() {
  echo "FAIL: $1"
  echo "---- output ----"
  cat "$WORK/out"
  exit 1
}

INPUT='bind Keyboard JUMP VK_SPACE CLICK
SetCommandContext
SetCommandContext Game
bind Keyboard JUMP VK_SPACE CLICK
bind Keyboard JUMP VK_A CLICK
bind keyboard FIRE VK_A CLICK
bind Keyboard FIRE VK_A PRESSED
bind Keyboard FIRE VK_A+ DOWN
bind Keyboard FIRE VK_CONTROL+VK_A RELEASED
bind Mouse FIRE VK_LBUTTON DOWN
quit
'
rc=0
(cd "$WORK" && printf '%s' "$INPUT" | VANTREL_HOST=headless timeout 60 "$KETH" >"$WORK/out" 2>"$WORK/err") || rc=$?
[ "$rc" -eq 0 ] || { cat "$WORK/err"; fail "keth exited with $rc"; }
TEXT=$(cat "$WORK/out")
HELP='bind  bindCommand {controler}{key}{command}  bind a key or a paddle button with a command'

expect_after() {  # expect_after <typed line> <text that must follow it>
  [[ "$TEXT" == *">$1"$'\n'"$2"* ]] || fail "after '$1' expected: $2"
}
# The first typed line may follow start-up messages rather than the prompt.
[[ "$TEXT" == *$'\nbind Keyboard JUMP VK_SPACE CLICK\nCommand / Action registration Failed for <JUMP>!\n'"$HELP"* ||
   "$TEXT" == *$'>bind Keyboard JUMP VK_SPACE CLICK\nCommand / Action registration Failed for <JUMP>!\n'"$HELP"* ]] ||
  fail "the first binding, before any context, must be refused"
expect_after 'SetCommandContext' 'Nb arguments incorrects :-(SetCommandContext  Set the current controler manager context'
expect_after $'SetCommandContext Game' $'\n>bind Keyboard JUMP VK_SPACE CLICK\n\n>bind Keyboard JUMP VK_A CLICK\nCommand / Action registration Failed for <JUMP>!'
expect_after 'bind keyboard FIRE VK_A CLICK' $'Controler <keyboard> undefined !\n'"$HELP"
expect_after 'bind Keyboard FIRE VK_A PRESSED' $'Virtual key State <PRESSED> undefined !\n'"$HELP"
expect_after 'bind Keyboard FIRE VK_A+ DOWN' 'Command / Action registration Failed for <FIRE>!'
expect_after 'bind Keyboard FIRE VK_CONTROL+VK_A RELEASED' 'Command / Action registration Failed for <FIRE>!'
expect_after 'bind Mouse FIRE VK_LBUTTON DOWN' $'\n>quit'

# The sample game's own bindings are all taken: no line of its kethpc.ini is refused, and the picker's
# command is bound to the mouse.
GAME=$(realpath "$2")
rc=0
(cd "$GAME" && printf 'quit\n' | VANTREL_HOST=headless timeout 60 "$KETH" >"$WORK/out" 2>"$WORK/err") || rc=$?
[ "$rc" -eq 0 ] || { cat "$WORK/err"; fail "keth exited with $rc in the game folder"; }
TEXT=$(cat "$WORK/out")
[[ "$TEXT" == *$'\nbind Mouse DO_PICK VK_MBUTTON CLICK\n'* ]] || fail "the game's bindings must bind DO_PICK"
[[ "$TEXT" != *"undefined !"* && "$TEXT" != *"registration Failed"* ]] || fail "a binding of the game was refused"
echo "bind: 9 passed, 0 failed"
