#!/bin/bash
# Runs the bash completion functions the way bash calls them and checks what they offer.
#   completion_test.sh DATA_DIR
set -u
source /usr/share/bash-completion/bash_completion || exit 1
source "$1/completion/sendora" || exit 1
source "$1/completion/tessaly-cli" || exit 1
source "$1/completion/lumetta-vpk" || exit 1
source "$1/completion/lumetta-printer-sim" || exit 1
work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
cd "$work" && touch a.vpk B.VPK notes.txt f.vx3 && mkdir sub
failed=0

offers() {  # offers FUNCTION EXPECTED WORD...: completes the last WORD
    local function=$1 expected=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    "$function"
    local got
    got=""
    if ((${#COMPREPLY[@]} > 0)); then
        got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    fi
    if [[ "$got" != "$expected" ]]; then
        echo "FAIL: $* -> '$got', expected '$expected'"
        failed=1
    fi
}

offers _sendora "--transfer " sendora --tr
offers _sendora "--parallel --plan " sendora --p
offers _sendora "/tmp /trn " sendora /t  # the switch, or a path
offers _sendora "B.VPK a.vpk sub " sendora /trn ""
offers _sendora "B.VPK a.vpk sub " sendora --transfer ""
offers _sendora "1 2 4 8 " sendora --transfer a.vpk --parallel ""
offers _tessaly_cli "delete " tessaly-cli --quiet de
offers _tessaly_cli "--max-bytes " tessaly-cli --max
offers _tessaly_cli "f.vx3 sub " tessaly-cli send "LS Office" ""
offers _tessaly_cli "" tessaly-cli --timeout ""
offers _lumetta_vpk "create " lumetta-vpk cr
offers _lumetta_vpk "--json " lumetta-vpk inspect --
offers _lumetta_vpk "B.VPK a.vpk sub " lumetta-vpk create ""
offers _lumetta_vpk "f.vx3 sub " lumetta-vpk create --store out.vpk ""
offers _lumetta_vpk "B.VPK a.vpk sub " lumetta-vpk verify --key k.pub ""
offers _lumetta_printer_sim "--version " lumetta-printer-sim --vers
offers _lumetta_printer_sim "--refuse-value --repeat-faults " lumetta-printer-sim --re
offers _lumetta_printer_sim "stall@ " lumetta-printer-sim --fault st
offers _lumetta_printer_sim "drop@receive-header drop@receive-window: " \
    lumetta-printer-sim --fault drop@rec
offers _lumetta_printer_sim "sub " lumetta-printer-sim --store ""
offers _lumetta_printer_sim "" lumetta-printer-sim --window ""
exit $failed
