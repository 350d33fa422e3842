# The 32-bit x86 trees: Debian's i686 cross compiler (crossbuild-essential-i386),
# told to CMake as a cross build, as debhelper tells it for -ai386. Its
# programs, the tests among them, run here on the i386 C and C++ libraries.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
