# make run   builds a release binary and starts it in this terminal
# make test  installs what the tests need, builds, and runs every test twice:
#            plainly and under AddressSanitizer and UndefinedBehaviorSanitizer;
#            then each fuzz target for a few seconds
# make fuzz  runs every fuzz target (clang, libFuzzer) at once for
#            FUZZ_SECONDS (default 600); the inputs found stay in build-fuzz
# make bench runs the benchmarks and prints their figures (not a test)
#
# make install  installs spur7, its manual page and its README under PREFIX
#               (default /usr/local), with DESTDIR in front of every path
# make deb      builds the Debian package build/spur7_<version>_<arch>.deb
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
FUZZ_SECONDS ?= 600
# Seconds each fuzz target runs within make test.
TEST_FUZZ_SECONDS ?= 3

.PHONY: run build test test-deps test-plain test-sanitized test-fuzz build-fuzz bench fuzz clean install deb

run: build
	./build/spur7

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

test: test-deps test-plain test-sanitized test-fuzz

test-deps:
	sh tools/install-test-deps.sh

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitized:
	cmake -S . -B build-sanitized -DCMAKE_BUILD_TYPE=Debug -DSPUR7_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-sanitized -j $(JOBS)
	cd build-sanitized && ctest --output-on-failure -j $(JOBS)

build-fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DSPUR7_FUZZ=ON -DSPUR7_TESTS=OFF
	cmake --build build-fuzz --target fuzz_targets -j $(JOBS)

test-fuzz: build-fuzz
	sh tests/fuzz/run_fuzzers.sh build-fuzz $(TEST_FUZZ_SECONDS)

fuzz: build-fuzz
	sh tests/fuzz/run_fuzzers.sh build-fuzz $(FUZZ_SECONDS)

bench:
	sh bench/run_benchmarks.sh

install:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX='$(PREFIX)' $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	DESTDIR='$(DESTDIR)' cmake --install build

deb: build
	cd build && cpack -G DEB

clean:
	rm -rf build build-sanitized build-bench build-fuzz
