#!/usr/bin/env bash
# The console's explosions, rock and flares in a piped headless run of the
# first level: a ground explosion beside the hero, an air explosion above
# him, the atomic explosion on him and the steam rock emitter, each followed
# by frames, then the steam emitter taken away again and a lens flare put on
# the sun by script; nothing prints an error line, no command answers with
# its help (which would mean it made nothing), and quit ends the program
# with code 0.
#   $1  path of keth
#   $2  the game folder
set -euo pipefail

source "$(dirname "$0")/lib/pipedrun.bash"
take_arguments "$1" "$2"

INPUT=$( {
  enter_first_level
  for command in sfxexplosion sfxexplosionair sfxatomicexplosion steam; do
    echo "$command"
    frames 20
  done
  frames 60
  echo steam
  frames 5
  echo "spy scenaric.Sfx('LensFlareCreate', (5000.0, 4000.0, 9000.0))"
  echo "spy scenaric.Sfx('LensFlareEnable', (1,))"
  frames 10
  echo 'spy print("explosions done")'
  frames 2
  echo quit
} )
OUT=$WORK/explosions.out
run "$GAME" "$INPUT\n" "$OUT"

if grep -Eiq 'error|unable to|no description|no link to|unknown key|unknown cmd|not found|nothing shown' "$OUT"; then
  fail "an error line was printed" "$OUT"
fi
grep -q '^GAMESTATE_STAGE is current$' "$OUT" || fail "the stage was not entered" "$OUT"
# A command that made nothing answers with its help line.
if grep -Eq '^(sfxexplosion|sfxexplosionair|sfxatomicexplosion|steam)  ' "$OUT"; then
  fail "an effect command made nothing" "$OUT"
fi
grep -q '^explosions done$' "$OUT" || fail "the run did not reach its end" "$OUT"
echo "explosions: ok"
