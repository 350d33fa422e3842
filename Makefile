# Front door: make (both deliverables), make check, make demo, make bench,
# make install, make deb.

JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=
# Seconds the fuzz target runs in make check.
FUZZ_SECONDS ?= 30

CTEST = ctest --output-on-failure --no-tests=error -j $(JOBS) --test-dir

.PHONY: all x64 x86 asan tsan fuzz release release32 deps check lint demo bench install deb clean

all: x64 x86

x64 x86 asan tsan fuzz release release32:
	cmake --preset $@ >/dev/null
	cmake --build build/$@ -j $(JOBS)

deps:
	scripts/install-deps

check: deps
	$(MAKE) --no-print-directory x64 x86 asan tsan
	$(CTEST) build/x64
	$(CTEST) build/x86
	$(CTEST) build/asan -L 'unit|integration'
	$(CTEST) build/tsan -L 'unit|stress'
	scripts/run-fuzz $(FUZZ_SECONDS)
	$(MAKE) --no-print-directory lint

lint: x64
	scripts/lint

demo:
	scripts/install-deps demo
	cmake --preset x64 >/dev/null
	cmake --build build/x64 -j $(JOBS) --target dorvik echo_service
	scripts/demo build/x64

bench: deps release release32
	build/release/bench/dorvik_bench --dorvik64 build/release/dorvik --dorvik32 build/release32/dorvik
	build/release/bench/micro_bench

install: x64
	DESTDIR=$(DESTDIR) cmake --install build/x64 --prefix $(PREFIX)

deb: x64 x86
	scripts/make-deb

clean:
	rm -rf build
