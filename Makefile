# Front door: make (both deliverables), make check, make demo, make bench,
# make install, make uninstall, make deb.

# Jobs of a build when make runs without -j; with make -jN, make's job
# server shares out N among everything it runs.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
# Seconds the fuzz target runs in make check.
FUZZ_SECONDS ?= 30
# ON: warnings are errors (make check sets it); the trees keep the last value
# given. A build with another compiler or other flags goes on past a warning.
WERROR ?=
werror_arg = $(if $(WERROR),-DDORVIK_WERROR=$(WERROR))
# cmake --build's job count, for a recipe that starts with + (so that the
# build joins make's job server).
jobs_arg = $$(case " $(MAKEFLAGS) " in *" -j"*) ;; *) echo "-j $(JOBS)" ;; esac)
# The N of make -jN, else JOBS: for what counts its jobs itself (ctest,
# dpkg-buildpackage's parallel=N).
jobs_count = $$(echo " $(MAKEFLAGS) " | sed -E 's/.* -j([0-9]+) .*/\1/; t; s/.*/$(JOBS)/')

.PHONY: all x64 x86 asan tsan fuzz release release32 toolchain32 deps check lint demo bench install uninstall deb clean

all: x64 x86

x64 x86 asan tsan fuzz:
	cmake --preset $@ $(werror_arg) >/dev/null
	+cmake --build build/$@ $(jobs_arg)

# The benchmark's trees: the 64-bit one builds the benchmark, the 32-bit
# one only the program.
release:
	cmake --preset $@ $(werror_arg) >/dev/null
	+cmake --build build/$@ $(jobs_arg) --target dorvik dorvik_bench micro_bench
release32:
	cmake --preset $@ $(werror_arg) >/dev/null
	+cmake --build build/$@ $(jobs_arg) --target dorvik

# Said plainly, before CMake fails in its compiler check.
x86 release32: toolchain32
toolchain32:
	@scripts/check-toolchain32

deps:
	scripts/install-deps

# Every tree, the fuzz run and the lint, whatever fails on the way; the last
# lines are the verdict.
check: deps
	+JOBS=$(jobs_count) FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/check

lint: x64
	scripts/lint

demo:
	scripts/install-deps demo
	cmake --preset x64 $(werror_arg) >/dev/null
	+cmake --build build/x64 $(jobs_arg) --target dorvik echo_service
	scripts/demo build/x64

# BENCH_OPTIONS go to dorvik_bench, e.g. '--keys-only --rounds 5';
# MICRO_BENCH_OPTIONS to micro_bench (Google Benchmark's own).
bench: deps release release32
	build/release/bench/dorvik_bench --dorvik64 build/release/dorvik --dorvik32 build/release32/dorvik $(BENCH_OPTIONS)
	build/release/bench/micro_bench $(MICRO_BENCH_OPTIONS)

install: x64
	DESTDIR=$(DESTDIR) cmake --install build/x64 --prefix $(PREFIX) --strip

# The files install puts, no more: the same PREFIX and DESTDIR as for
# install. Directories that install created stay, as with most programs.
uninstall:
	rm -f $(DESTDIR)$(PREFIX)/bin/dorvik $(DESTDIR)$(PREFIX)/share/man/man1/dorvik.1.gz \
		$(DESTDIR)$(PREFIX)/share/doc/dorvik/copyright $(DESTDIR)$(PREFIX)/share/doc/dorvik/changelog.gz
	rmdir --ignore-fail-on-non-empty $(DESTDIR)$(PREFIX)/share/doc/dorvik 2>/dev/null || true

# The Debian packages, as Debian builds them from the source package: the
# amd64 and the i386 (cross-built) ones with their debug symbols, in build/.
# DEB_BUILD_OPTIONS go to both builds.
deb:
	scripts/install-deps deb
	+JOBS=$(jobs_count) scripts/make-deb

clean:
	rm -rf build
