#!/usr/bin/env bash
# ntsim's bash completion in plain bash: commands, options, lines and files.
# usage: completion_test.sh COMPLETION_FILE
set -euo pipefail
# shellcheck source=tools/ntsim/ntsim.bash-completion
source "$1"
complete_words() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _ntsim
    echo "${COMPREPLY[*]}"
}
expect() {
    local want=$1
    shift
    local got
    got=$(complete_words "$@")
    [ "$got" = "$want" ] || { echo "FAIL: '$*' completes to '$got', not '$want'" >&2; exit 1; }
}
expect "set sequence shell" ntsim s
expect "release record" ntsim re
expect "B= B0= B1= B2= B3= B4= B5= B6= B7=" ntsim set B
expect "C C0 C1 C2 C3 C4 C5 C6 C7" ntsim release C
expect "--count" ntsim watch --c
expect "falling" ntsim watch --edge f
expect "--timeout" ntsim wait --t
expect "--for" ntsim pulse --f
expect "--toggle" ntsim set --to
expect "A0=" ntsim wait A0
expect "--json" ntsim lines --j
expect "-f --follow --socket --help" ntsim dbg -
expect "" ntsim watch --count ""
expect "tree text" ntsim ui t
expect "--timeout --text" ntsim ui wait --t
expect "virtual" ntsim up --clock v
expect "advance" ntsim clock a
expect "--board" ntsim-panel --b
expect "tree text" /usr/bin/ntsim-ui t
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/trace.vcd"
expect "$dir/trace.vcd" ntsim record --vcd "$dir/tr"
# The names of the host's machine file, as `ntsim lines --json` gives them, of the board that
# --board names; none where no host answers.
cat >"$dir/ntsim" <<'FAKE'
#!/bin/sh
case "$*" in
    "lines --json") echo '{"boards":[{"lines":[{"name":"motor","portName":"sensors"},{"name":null,"portName":"sensors"},{"name":"say \"hi\"","portName":null}]},{"lines":[{"name":"sump","portName":null}]}]}' ;;
    "lines --json --board 1") echo '{"boards":[{"lines":[{"name":"sump","portName":null}]}]}' ;;
    *) exit 3 ;;
esac
FAKE
chmod +x "$dir/ntsim"
expect "sensors= sump=" "$dir/ntsim" set s
expect "motor" "$dir/ntsim" watch m
expect "sump=" "$dir/ntsim" wait --board 1 s
expect "" "$dir/ntsim" release --socket /nowhere m
expect "B B0 B1 B2 B3 B4 B5 B6 B7" "$dir/ntsim" release B
echo ok
