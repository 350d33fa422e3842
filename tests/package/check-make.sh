#!/bin/sh
# The front door's own manners, in a copy of the clone: the 32-bit tree is
# a cross build to CMake, and one made before it was is made again; make
# -jN runs the build on make's job server, with no job count forced on it;
# a tree made before the flags in the environment changed says that it
# keeps its own, and says nothing when they are as they were.
set -eu
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$source/scripts/check-toolchain32" 2>/dev/null; then
    echo "no 32-bit toolchain: skipped"
    exit 0
fi
cd "$source"
scripts/files --untracked | tar -cf - --no-recursion -T - | tar -xf - -C "$work"
cd "$work"
unset MAKEFLAGS MFLAGS MAKELEVEL
fail=0
problem() {
    echo "$*"
    fail=1
}

# A 32-bit tree made as a native build, as before it was a cross build:
# make makes it again, and CMake then knows it cross-builds for i686.
cmake -S . -B build/release32 -DCMAKE_CXX_COMPILER=i686-linux-gnu-g++ -DDORVIK_TESTS=OFF >/dev/null 2>&1 ||
    problem "a native 32-bit tree could not be made"
make -j3 release32 >out 2>err || problem "make -j3 release32 failed: $(cat err)"
grep -q 'build/release32 was made as a native build; made again as a cross build' err ||
    problem "a native 32-bit tree was kept: $(cat err)"
system=$(cat build/release32/CMakeFiles/*/CMakeSystem.cmake)
for line in 'set(CMAKE_CROSSCOMPILING "TRUE")' 'set(CMAKE_SYSTEM_PROCESSOR "i686")' 'set(CMAKE_SYSTEM_NAME "Linux")'; do
    printf '%s\n' "$system" | grep -qF "$line" || problem "build/release32 is not a cross build to CMake: no $line"
done
! grep -E 'forced in submake|jobserver unavailable' out err || problem "make -j3 did not share its job server"
grep -qx 'cmake --build --preset release32 *' out || problem "make -j3 gave the build a job count: $(grep 'cmake --build' out)"
CXXFLAGS=-O1 make release32 >out 2>err || problem "make release32 with new flags failed: $(cat err)"
grep -q "build/release32 keeps the flags it was made with, .*CXXFLAGS=''.*, not .*CXXFLAGS='-O1'" err ||
    problem "a tree made with other flags said nothing of it: $(cat err)"
make release32 >out 2>err || problem "make release32 failed: $(cat err)"
! grep -q 'keeps the flags' err || problem "a tree told of flags that had not changed: $(cat err)"
exit $fail
