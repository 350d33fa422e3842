# Front door: make (both deliverables), make check, make demo, make bench,
# make install, make uninstall, make deb, make dist.

# Jobs of a build when make runs without -j; with make -jN, make's job
# server shares out N among everything it runs.
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
# The builds' make (cmake --build's) shows its progress, without a line
# for each directory it enters and leaves: the flag goes to it through
# MAKEFLAGS, as to every make below this one.
MAKEFLAGS += --no-print-directory
# Seconds the fuzz target runs in make check.
FUZZ_SECONDS ?= 30
# ON: warnings are errors (make check sets it); the trees keep the last value
# given. A build with another compiler or other flags goes on past a warning.
WERROR ?=
werror_arg = $(if $(WERROR),-DDORVIK_WERROR=$(WERROR))
# What a recipe line says of itself, as make would (nothing with make -s).
say = $(if $(findstring s,$(filter-out -%,$(firstword $(MAKEFLAGS)))),:,echo)
# cmake --build, said as it runs, with -j JOBS when make runs without -j;
# with -jN it joins make's job server (in a recipe line that starts with +).
build = @j=$$(case " $(MAKEFLAGS) " in *" -j"*) ;; *) echo "-j $(JOBS)" ;; esac); \
	$(say) "cmake --build $(1) $$j $(2)"; cmake --build $(1) $$j $(2)
# A command run with JOBS set to the N of make -jN, else to JOBS: for what
# counts its jobs itself (ctest, dpkg-buildpackage's parallel=N).
with_jobs = @j=$$(echo " $(MAKEFLAGS) " | sed -E 's/.* -j([0-9]+) .*/\1/; t; s/.*/$(JOBS)/'); \
	$(say) "JOBS=$$j $(1)"; JOBS=$$j $(1)

# CMake takes CPPFLAGS, CXXFLAGS and LDFLAGS from the environment only when
# it makes a tree: a tree made before they changed keeps its own, and says so.
define keep_flags
@flags="CPPFLAGS='$$CPPFLAGS' CXXFLAGS='$$CXXFLAGS' LDFLAGS='$$LDFLAGS'"; made=build/$(1)/flags-made-with; \
if [ ! -f build/$(1)/CMakeCache.txt ] || [ ! -f "$$made" ]; then \
	mkdir -p build/$(1) && printf '%s\n' "$$flags" >"$$made"; \
elif [ "$$(cat "$$made")" != "$$flags" ]; then \
	echo "make: build/$(1) keeps the flags it was made with, $$(cat "$$made"), not $$flags;" \
		"rm -rf build/$(1) to build with these" >&2; \
fi
endef

.PHONY: all x64 x86 asan tsan fuzz release release32 toolchain32 deps check lint demo bench install uninstall deb dist clean

all: x64 x86

# A 32-bit tree made before it was a cross build (no toolchain file in its
# cache) is made again from scratch: CMake takes the system it builds for
# only when it makes a tree.
define cross_preset
@fresh=; if [ -f build/$(1)/CMakeCache.txt ] && ! grep -q '^CMAKE_TOOLCHAIN_FILE' build/$(1)/CMakeCache.txt; then \
	echo "make: build/$(1) was made as a native build; made again as a cross build" >&2; fresh=--fresh; fi; \
	$(say) "cmake --preset $(1)$${fresh:+ $$fresh} $(werror_arg) >/dev/null"; cmake --preset $(1) $$fresh $(werror_arg) >/dev/null
endef

x64 asan tsan fuzz:
	$(call keep_flags,$@)
	cmake --preset $@ $(werror_arg) >/dev/null
	+$(call build,--preset $@)
x86:
	$(call keep_flags,$@)
	$(call cross_preset,$@)
	+$(call build,--preset $@)

# The benchmark's trees: the 64-bit one builds the benchmark, the 32-bit
# one only the program (their build presets name the targets).
release:
	$(call keep_flags,$@)
	cmake --preset $@ $(werror_arg) >/dev/null
	+$(call build,--preset $@)
release32:
	$(call keep_flags,$@)
	$(call cross_preset,$@)
	+$(call build,--preset $@)

# Said plainly, before CMake fails in its compiler check.
x86 release32: toolchain32
toolchain32:
	@scripts/check-toolchain32

deps:
	scripts/install-deps

# Every tree, the fuzz run and the lint, whatever fails on the way; the last
# lines are the verdict.
check: deps
	+$(call with_jobs,FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/check)

lint: x64
	scripts/lint

demo:
	scripts/install-deps demo
	$(call keep_flags,x64)
	cmake --preset x64 $(werror_arg) >/dev/null
	+$(call build,build/x64,--target dorvik echo_service)
	scripts/demo build/x64

# BENCH_OPTIONS go to dorvik_bench, e.g. '--keys-only --rounds 5';
# MICRO_BENCH_OPTIONS to micro_bench (Google Benchmark's own).
bench: deps release release32
	build/release/bench/dorvik_bench --dorvik64 build/release/dorvik --dorvik32 build/release32/dorvik $(BENCH_OPTIONS)
	@$(say) "make bench: Debian builds its libbenchmark without NDEBUG, and the library says so at its start" \
		"(\"Library was built as DEBUG\"): of its own code; what it times is build/release's, optimised"
	build/release/bench/micro_bench $(MICRO_BENCH_OPTIONS)

# As root, what make built: the tree is built first where it is out of
# date, and made where there is none, but not made again as root.
install:
	@[ -f build/x64/CMakeCache.txt ] || $(MAKE) --no-print-directory x64
	+$(call build,build/x64,--target dorvik manpage changelog)
	@bin=$(DESTDIR)$(PREFIX)/bin; [ -d "$$bin" ] || bin=$(DESTDIR)$(PREFIX); [ ! -e "$$bin" ] || [ -w "$$bin" ] || \
		{ echo "make install: $$bin is not writable: run it as root (su, or sudo), or give a DESTDIR" >&2; exit 1; }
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
	$(call with_jobs,scripts/make-deb)

# The release tarball of one commit's tracked files: build/dorvik-VERSION.tar.gz.
COMMIT ?= HEAD
dist:
	scripts/make-dist $(COMMIT)

clean:
	rm -rf build
