#!/bin/sh
# Builds the package of one build tree and checks what it holds.
set -eu
tree=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$tree"
cpack -G DEB -B "$work" >/dev/null
deb=$(ls "$work"/dorvik_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
fail=0
for path in ./usr/bin/dorvik ./usr/share/man/man1/dorvik.1.gz ./usr/share/doc/dorvik/copyright; do
    if ! printf '%s\n' "$contents" | grep -qx "$path"; then
        echo "missing from the package: $path"
        fail=1
    fi
done
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
    *"netcat-openbsd | netcat"*) ;;
    *) echo "Depends does not name netcat: $depends"; fail=1 ;;
esac
echo "$(basename "$deb"): $(printf '%s\n' "$contents" | grep -c .) entries, Depends: $depends"
exit $fail
