#!/usr/bin/env bash
# scripts/setup.sh and the README's commands on machines without sudo: as root it runs apt-get itself, as a user
# it goes through sudo, and it installs only what is missing. The package tools are stand-ins that record calls.
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The README's first code block holds the two commands; neither may need sudo in front.
commands="$(awk '/^```sh$/{on=1;next} /^```$/{if(on)exit} on' "$src/README.md")"
[ "$(printf '%s\n' "$commands" | grep -c .)" -eq 2 ] || fail "README's first block should hold two commands"
printf '%s\n' "$commands" | grep -q '^sudo' && fail "a README command starts with sudo"
while read -r _ script _; do
    [ -f "$src/$script" ] || fail "README names a missing script: $script"
done <<<"$commands"

# A bin folder with only what setup.sh needs: no sudo unless a case adds one.
mkbin() {
    local bin="$work/$1" uid="$2" missing="$3"
    mkdir -p "$bin"
    for tool in bash grep; do ln -s "$(command -v $tool)" "$bin/$tool"; done
    printf '#!%s\n[ "$1" = -u ] && echo %s || echo user\n' "$(command -v bash)" "$uid" >"$bin/id"
    printf '#!%s\n[ "${@: -1}" = "%s" ] || printf "install ok installed"\n' "$(command -v bash)" "$missing" >"$bin/dpkg-query"
    printf '#!%s\necho "apt-get $*" >>"%s/log"\n' "$(command -v bash)" "$work" >"$bin/apt-get"
    chmod +x "$bin/id" "$bin/dpkg-query" "$bin/apt-get"
}
run() { : >"$work/log"; PATH="$work/$1" "$(command -v bash)" "$src/scripts/setup.sh"; }

mkbin root 0 clang
run root || fail "setup.sh as root without sudo failed"
grep -q '^apt-get install .*clang' "$work/log" || fail "as root: the missing package was not installed"

mkbin user 1000 clang
printf '#!%s\necho "sudo $*" >>"%s/log"\nexec "$@"\n' "$(command -v bash)" "$work" >"$work/user/sudo"
chmod +x "$work/user/sudo"
run user || fail "setup.sh as a user with sudo failed"
grep -q '^sudo apt-get install .*clang' "$work/log" || fail "as a user: apt-get did not go through sudo"

mkbin complete 1000 none-missing
run complete || fail "setup.sh with everything installed failed"
[ ! -s "$work/log" ] || fail "setup.sh called a package tool with nothing missing: $(cat "$work/log")"
echo "setup.sh and the README's commands need no sudo"
