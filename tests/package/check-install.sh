#!/bin/sh
# make install's way on one build tree, into a staging directory: a stripped
# program and the manual page; make uninstall takes away exactly what it
# put, and nothing else.
set -eu
tree=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() {
    echo "$*"
    fail=1
}

stage="$work/stage"
mkdir -p "$stage/usr/bin"
: >"$stage/usr/bin/someone-else"
files() { (cd "$stage" && find . ! -type d | sort); }
before=$(files)
DESTDIR="$stage" cmake --install "$tree" --prefix /usr --strip >/dev/null
program="$stage/usr/bin/dorvik"
if [ ! -f "$program" ]; then
    problem "install: no $program"
elif readelf -S "$program" | grep -Eq '\.(symtab|debug_|comment)'; then
    problem "install: the program keeps its symbols, debug information or compilers' versions"
fi
for path in share/man/man1/dorvik.1.gz share/doc/dorvik/copyright share/doc/dorvik/changelog.gz; do
    [ -f "$stage/usr/$path" ] || problem "install: no usr/$path"
done
# The manual page as gzip -n makes it: no name, no time.
[ "$(od -An -tx1 -j4 -N4 "$stage/usr/share/man/man1/dorvik.1.gz" | tr -d ' ')" = 00000000 ] ||
    problem "install: the manual page's gzip header holds a time"
make -s -C "$source" uninstall PREFIX=/usr DESTDIR="$stage"
after=$(files)
[ "$after" = "$before" ] || problem "uninstall left or took: $(printf '%s\n%s\n' "$before" "$after" | sort | uniq -u)"
[ ! -e "$stage/usr/share/doc/dorvik" ] || problem "uninstall left usr/share/doc/dorvik"
exit $fail
