#!/usr/bin/env bash
# The developer shell read from a pipe: lines typed into the program run as
# console commands, one per frame, and `quit` ends the program; so does the
# end of the piped input on the headless host.
#   $1  path of keth
#   $2  the game folder (runs 1 and 2 run there, writing nothing; an empty
#       scratch folder stands in when it does not exist)
set -euo pipefail
KETH=$(realpath "$1")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/game" "$WORK/bare"
GAME=$WORK/game
if [ -n "${2:-}" ] && [ -d "$2" ]; then
  GAME=$(realpath "$2")
fi

source "$(dirname "$0")/lib/pipedrun.bash"

# 1. Setting and reading a variable, a help listing, quit.
OUT=$WORK/out1
run "$GAME" 'SetBkInt32 FOO 3\nGet FOO\nhelp Get\nquit\n' "$OUT"
TEXT=$(cat "$OUT"; echo .)
TEXT=${TEXT%.}
SHELL_PART=${TEXT#*Vantrel Debugging Shell$'\n'}
[ "$SHELL_PART" != "$TEXT" ] || fail "no start-up banner" "$OUT"
# The front end's start-up (key bindings) may print after the banner's prompt.
SHELL_PART=${SHELL_PART#*>}
SHELL_PART=SetBkInt32${SHELL_PART#*$'\n'SetBkInt32}
EXPECTED_START=$'SetBkInt32 FOO 3\n\n>Get FOO\nFOO=3\n\n>help Get\n'
[[ "$SHELL_PART" == "$EXPECTED_START"* ]] || fail "transcript does not start as expected" "$OUT"
[[ "$SHELL_PART" == *$'Get  {variableName},  Get the environment variable \n\n'* ]] ||
  fail "help Get does not list Get" "$OUT"
# After quit's prompt only the game states' end lines follow (the shutdown
# deletes them).
[[ "$SHELL_PART" == *$'\n>quit\n\n>'* ]] || fail "quit is not the last thing typed" "$OUT"
AFTER_QUIT=${SHELL_PART##*$'\n>quit\n\n>'}
[ -z "$(printf '%s' "$AFTER_QUIT" | grep -v ' DESTROYED !$')" ] || fail "something ran after quit" "$OUT"

# 2. Empty and unknown lines print only the newlines and the prompt; a refused
#    command prints its help.
OUT=$WORK/out2
run "$GAME" '\nnosuchcommand 1 2\nGet\nquit\n' "$OUT"
TEXT=$(cat "$OUT"; echo .)
TEXT=${TEXT%.}
[[ "$TEXT" == *$'\n\n>nosuchcommand 1 2\n\n>Get\nGet  {variableName},  Get the environment variable \n\n'* ]] ||
  fail "empty, unknown or refused lines" "$OUT"
[[ "$TEXT" != *"unknown cmd"* ]] || fail "typed lines must not say unknown cmd" "$OUT"

# 3. The configuration file runs at start-up, before the shell's banner.
OUT=$WORK/out3
printf 'SetBkInt32 MODE_WIDTH 640\nSetBkBool FULLSCREEN FALSE\n' >"$WORK/bare/configpc.ini"
: >"$WORK/bare/kethpc.ini"
run "$WORK/bare" 'Get MODE_WIDTH\nSetBkInt32 MODE_WIDTH 1024\nGet FULLSCREEN\nquit\n' "$OUT"
TEXT=$(cat "$OUT"; echo .)
TEXT=${TEXT%.}
[[ "$TEXT" == $'SetBkInt32 MODE_WIDTH 640\nSetBkBool FULLSCREEN FALSE\nVantrel Debugging Shell\n'* ]] ||
  fail "configpc.ini did not run first" "$OUT"
[[ "$TEXT" == *$'Get MODE_WIDTH\nMODE_WIDTH=640\n'* ]] || fail "configpc.ini value" "$OUT"
[[ "$TEXT" == *$'environment variable MODE_WIDTH already exists.\n'* ]] || fail "first set wins" "$OUT"
[[ "$TEXT" == *$'FULLSCREEN=0\n'* ]] || fail "boolean from configpc.ini" "$OUT"

# 4. Without configpc.ini the start-up says so and goes on.
rm "$WORK/bare/configpc.ini"
OUT=$WORK/out4
run "$WORK/bare" 'quit\n' "$OUT"
grep -qx 'file configpc.ini not found error' "$OUT" || fail "missing configpc.ini message" "$OUT"

# 5. Headless, input that ends without quit ends the program as quit does: every line runs (the last
#    one, without its line feed, too), then a line says why it ends, and the code is 0. A run that went
#    on for ever is ended by the time limit (code 124) and fails.
OUT=$WORK/out5
rc=0
(cd "$GAME" && printf 'SetBkInt32 FOO 5\nGet FOO' | VANTREL_HOST=headless timeout 60 "$KETH" >"$OUT" 2>"$OUT.err") ||
  rc=$?
[ "$rc" -eq 0 ] || fail "input without quit: keth exited with $rc (124: it did not end)" "$OUT"
TEXT=$(cat "$OUT"; echo .)
TEXT=${TEXT%.}
[[ "$TEXT" == *$'>Get FOO\nFOO=5\n\n>end of input: quitting\n'* ]] || fail "the end of input is not said after the last line" "$OUT"
AFTER_END=${TEXT##*$'end of input: quitting\n'}
[ -z "$(printf '%s' "$AFTER_END" | grep -v ' DESTROYED !$')" ] || fail "something ran after the end of input" "$OUT"

echo "console: 5 passed, 0 failed"
