#!/bin/sh
# One binary package as Debian checks its own: what it holds, what it
# depends on, its architecture, lintian, and the hardening of the program
# in it. The program runs where this machine can run it.
# usage: check-deb.sh dorvik_VERSION_ARCH.deb
set -eu
deb=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
problem() {
    echo "$(basename "$deb"): $*"
    fail=1
}

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/dorvik ./usr/share/man/man1/dorvik.1.gz ./usr/share/doc/dorvik/copyright \
    ./usr/share/doc/dorvik/changelog.gz; do
    printf '%s\n' "$contents" | grep -qx "$path" || problem "missing from the package: $path"
done

depends=$(dpkg-deb -f "$deb" Depends)
# netcat-openbsd alone: the one whose behaviour is tested; another netcat
# ends as soon as the remote closes.
case ", $depends, " in
    *"| netcat"* | *"netcat |"*) problem "Depends admits another netcat: $depends" ;;
    *", netcat-openbsd, "* | *", netcat-openbsd ("*) ;;
    *) problem "Depends does not name netcat-openbsd: $depends" ;;
esac
# From dpkg-shlibdeps: the C library and the shared C++ runtime, with the
# versions the program needs.
for library in 'libc[0-9.]+' 'libstdc\+\+[0-9]+'; do
    printf '%s\n' "$depends" | grep -Eq "(^|, )$library \\(>= [0-9.]+\\)" || problem "Depends lacks $library: $depends"
done

# The architecture is the program's, as its ELF header says: readelf's
# names for the machine, which binutils keeps (file(1) renamed Intel 80386
# to Intel i386 between Debian 12 and 13).
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/dorvik"
architecture=$(dpkg-deb -f "$deb" Architecture)
elf=$(readelf -h "$program" | sed -nE 's/^ *(Class|Data|Machine): *//p' | paste -sd ' ')
case "$elf" in
    "ELF64 2's complement, little endian Advanced Micro Devices X86-64") expected=amd64 ;;
    "ELF32 2's complement, little endian Intel 80386") expected=i386 ;;
    "ELF64 2's complement, little endian AArch64") expected=arm64 ;;
    "ELF32 2's complement, little endian ARM") expected="armhf armel" ;;
    *) expected="" ;;
esac
case " $expected " in
    *" $architecture "*) ;;
    *) problem "Architecture $architecture for a program that is: $elf" ;;
esac
readelf -d "$program" | grep -q 'NEEDED.*libstdc++' || problem "the program does not link the shared C++ runtime"

if command -v hardening-check >/dev/null 2>&1; then
    report=$(hardening-check "$program" 2>/dev/null || true)
    for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
        "Read-only relocations" "Immediate binding"; do
        printf '%s\n' "$report" | grep -q "$feature: yes" || problem "hardening-check: $feature is not yes"
    done
    # The C library start files of Debian 12 and 13 (Scrt1.o, crti.o,
    # crtn.o) carry no IBT and SHSTK note, so no program linked with them
    # has one; the code is built for it all the same.
    compiler=$(dpkg-architecture -a"$architecture" -qDEB_HOST_GNU_TYPE 2>/dev/null)-gcc
    command -v "$compiler" >/dev/null 2>&1 || compiler=gcc
    if printf '%s\n' "$report" | grep -q "Control flow integrity: no" &&
        readelf -n "$("$compiler" -print-file-name=Scrt1.o)" | grep -q 'x86 feature:.*IBT'; then
        problem "hardening-check: Control flow integrity is not yes, and the start files have it"
    fi
else
    echo "hardening-check is not installed: its check is skipped"
fi

# Without arguments it prints its usage and ends with status 255, here
# where the machine runs its architecture (amd64 runs i386 with libc6:i386
# and libstdc++6:i386).
if [ "$architecture" = "$(dpkg --print-architecture)" ] ||
    dpkg --print-foreign-architectures | grep -qx "$architecture"; then
    status=0
    usage=$("$program" 2>&1) || status=$?
    if [ "$status" -ne 255 ] || ! printf '%s\n' "$usage" | grep -q "usage: .*dorvik <host> <port>"; then
        problem "dorvik with no arguments gave status $status and: $usage"
    fi
fi

echo "$(basename "$deb"): $(printf '%s\n' "$contents" | grep -c .) entries, Architecture: $architecture, Depends: $depends"
exit $fail
