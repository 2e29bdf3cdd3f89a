#!/usr/bin/env bash
# faults.sh: NOCTURN.COM's faults in DOSBox, each case one short run (a key waits on
# standard input, so the show ends at its first frame and takes its leave):
#   /TRACE to a DOS device (NUL, CON, PRN, LPTn, with an extension or a path) is
#   written in place: the show ends with exit code 0 and nothing named $$$ is left; a
#   device that takes no bytes (DOSBox's serial ports) ends with exit code 1 and
#   leaves nothing; a trace name of 73 characters is taken, one of 74 refused with
#   exit code 2 before the show.
#   bash tests/dos/faults.sh source-dir path/to/NOCTURN.COM
set -u
source=$1
com=$2
source "$source/tests/dos/common.bash"
skip_without_com dosbox

# Names of 73 and 74 characters: ".\" again and again, then a file name.
name73=$(printf '.\\%.0s' $(seq 35))T.T
name74=${name73}X
# name | the /TRACE name | its exit code | where the trace must be afterwards ("-":
# nowhere, a device took it)
cases=(
  "NUL|NUL|0|-"
  "NUL with an extension|NUL.TXT|0|-"
  "NUL with a path|C:\\NUL|0|-"
  "NUL with a path and an extension|C:\\NUL.LOG|0|-"
  "CON|CON|0|-"
  "PRN|PRN|0|-"
  "PRN with an extension|PRN.TXT|0|-"
  "LPT1|LPT1|0|-"
  "LPT1 with an extension|LPT1.OUT|0|-"
  # DOSBox's serial ports take no bytes: a device that refuses them is one line and
  # exit code 1, and no file is made.
  "COM1, which takes nothing|COM1|1|-"
  "AUX, which takes nothing|AUX|1|-"
  "73 characters, the longest name|$name73|0|T.T"
  "74 characters, refused|$name74|2|-"
)
runs=(--run 'ECHO x> KEY.TXT')
for i in "${!cases[@]}"; do
    IFS='|' read -r name trace code place <<<"${cases[$i]}"
    runs+=(--run "NOCTURN.COM /SEED:1 /TRACE:$trace < KEY.TXT > OUT$i.TXT")
    if [ "$code" -eq 0 ]; then
        runs+=(--run "IF NOT ERRORLEVEL 1 ECHO ok> CODE$i.TXT")
    else
        runs+=(--run "IF ERRORLEVEL $code IF NOT ERRORLEVEL $((code + 1)) ECHO ok> CODE$i.TXT")
    fi
done
timeout 600 bash "$source/tools/run-dos.sh" --headless --com "$com" --keep "$work/c" "${runs[@]}" ||
    fail "DOSBox did not end by itself (exit $?)"
drive=$work/c

for i in "${!cases[@]}"; do
    IFS='|' read -r name trace code place <<<"${cases[$i]}"
    [ -s "$drive/CODE$i.TXT" ] || fail "$name: the exit code is not $code"
    if [ "$place" != - ]; then
        tr -d '\r' <"$drive/$place" 2>/dev/null | grep -q '^exit 0$' || fail "$name: no complete trace in $place"
        rm -f "$drive/$place"
    fi
    if [ "$code" -eq 2 ]; then
        [ -s "$drive/OUT$i.TXT" ] && fail "$name: the show ran"
    else
        grep -q "Have a nice day" "$drive/OUT$i.TXT" || fail "$name: the show did not take its leave"
    fi
done
# shellcheck disable=SC2010 # DOS names: no space or newline can be in them
left=$(cd "$drive" && ls | grep -v -e '^OUT[0-9]*\.TXT$' -e '^CODE[0-9]*\.TXT$' -e '^KEY\.TXT$' \
    -e '^NOCTURN\.COM$' -e '^capture$' -e '^dosbox\.' || true)
[ -z "$left" ] && echo "ok: nothing but the runs' own files is left" || fail "files left on the drive: $left"

finish "DOS faults"
