#!/bin/sh
# Builds the package of one build tree and checks it as Debian checks its
# own: what it holds, what it depends on, lintian, and the hardening of the
# program in it. Then make install's way into a staging directory, and
# make uninstall.
set -eu
tree=$1
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$tree"
cpack -G DEB -B "$work" >/dev/null
deb=$(ls "$work"/dorvik_*.deb)
fail=0
problem() {
    echo "$*"
    fail=1
}

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/dorvik ./usr/share/man/man1/dorvik.1.gz ./usr/share/doc/dorvik/copyright \
    ./usr/share/doc/dorvik/changelog.gz; do
    printf '%s\n' "$contents" | grep -qx "$path" || problem "missing from the package: $path"
done

depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
    *"netcat-openbsd | netcat"*) ;;
    *) problem "Depends does not name netcat: $depends" ;;
esac
# From dpkg-shlibdeps: the C library, with the version the program needs.
printf '%s\n' "$depends" | grep -Eq '(^|, )libc[0-9.]+ \(>= [0-9.]+\)' || problem "Depends lacks the C library: $depends"

# The architecture is the program's, as file(1) reads its ELF header.
dpkg-deb -x "$deb" "$work/root"
architecture=$(dpkg-deb -f "$deb" Architecture)
elf=$(file -b "$work/root/usr/bin/dorvik")
case "$elf" in
    "ELF 64-bit LSB"*", x86-64,"*) expected=amd64 ;;
    "ELF 32-bit LSB"*", Intel 80386,"*) expected=i386 ;;
    "ELF 64-bit LSB"*", ARM aarch64,"*) expected=arm64 ;;
    "ELF 32-bit LSB"*", ARM,"*) expected="armhf armel" ;;
    *) expected="" ;;
esac
case " $expected " in
    *" $architecture "*) ;;
    *) problem "Architecture $architecture for a program that is: $elf" ;;
esac

if command -v lintian >/dev/null 2>&1; then
    # lintian warns when run as root; the warning is not a finding.
    tags=$(lintian --pedantic -I -E "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    [ -z "$tags" ] || problem "lintian: $tags"
else
    echo "lintian is not installed: its check is skipped"
fi

if command -v hardening-check >/dev/null 2>&1; then
    report=$(hardening-check "$work/root/usr/bin/dorvik" 2>/dev/null || true)
    for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
        "Read-only relocations" "Immediate binding"; do
        printf '%s\n' "$report" | grep -q "$feature: yes" || problem "hardening-check: $feature is not yes"
    done
else
    echo "hardening-check is not installed: its check is skipped"
fi

# make install's way on this tree: a stripped program and the manual page;
# make uninstall takes away exactly what it put, and nothing else.
stage="$work/stage"
mkdir -p "$stage/usr/bin"
: >"$stage/usr/bin/someone-else"
files() { (cd "$stage" && find . ! -type d | sort); }
before=$(files)
DESTDIR="$stage" cmake --install . --prefix /usr --strip >/dev/null
program="$stage/usr/bin/dorvik"
if [ ! -f "$program" ]; then
    problem "install: no $program"
elif readelf -S "$program" | grep -Eq '\.(symtab|debug_)'; then
    problem "install: the program keeps its symbols or debug information"
fi
[ -f "$stage/usr/share/man/man1/dorvik.1.gz" ] || problem "install: no manual page"
make -s -C "$source" uninstall PREFIX=/usr DESTDIR="$stage"
after=$(files)
[ "$after" = "$before" ] || problem "uninstall left or took: $(printf '%s\n%s\n' "$before" "$after" | sort | uniq -u)"
[ ! -e "$stage/usr/share/doc/dorvik" ] || problem "uninstall left usr/share/doc/dorvik"

echo "$(basename "$deb"): $(printf '%s\n' "$contents" | grep -c .) entries, Architecture: $architecture, Depends: $depends"
exit $fail
