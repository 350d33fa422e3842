#!/bin/sh
# Builds the package of one build tree and checks it as Debian checks its
# own: what it holds, what it depends on, lintian, and the hardening of the
# program in it.
set -eu
tree=$1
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
# From dpkg-shlibdeps, and the C library of the package's own architecture.
printf '%s\n' "$depends" | grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' || problem "Depends lacks libc6 (>= ...): $depends"

if command -v lintian >/dev/null 2>&1; then
    # lintian warns when run as root; the warning is not a finding.
    tags=$(lintian --pedantic -I -E "$deb" 2>&1 | grep -v 'running with root privileges' || true)
    [ -z "$tags" ] || problem "lintian: $tags"
else
    echo "lintian is not installed: its check is skipped"
fi

if command -v hardening-check >/dev/null 2>&1; then
    dpkg-deb -x "$deb" "$work/root"
    report=$(hardening-check "$work/root/usr/bin/dorvik" 2>/dev/null || true)
    for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
        "Read-only relocations" "Immediate binding"; do
        printf '%s\n' "$report" | grep -q "$feature: yes" || problem "hardening-check: $feature is not yes"
    done
else
    echo "hardening-check is not installed: its check is skipped"
fi

echo "$(basename "$deb"): $(printf '%s\n' "$contents" | grep -c .) entries, Depends: $depends"
exit $fail
