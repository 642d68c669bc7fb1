# make          prints this list of targets and builds nothing (also make all)
# make run      builds a release binary and starts it in this terminal
# make build    builds the release binary build/spur7 without starting it
# make test     installs what the tests need, builds, and runs every test twice:
#               plainly and under AddressSanitizer and UndefinedBehaviorSanitizer;
#               then each fuzz target for a few seconds (make check does the same)
# make fuzz     runs every fuzz target (clang, libFuzzer) at once for
#               FUZZ_SECONDS (default 600); the inputs found stay in build-fuzz
# make bench    runs the benchmarks and prints their figures (not a test)
# make clean    removes the build trees (build, build-sanitized, build-bench, build-fuzz)
#
# make install    builds the release program only and installs it, its manual
#                 page, its bash completion and its documents under PREFIX
#                 (default /usr/local), with DESTDIR in front of every path
# make uninstall  removes exactly the files that the last make install wrote,
#                 and the directories that this leaves empty
# make deb        builds the Debian package build/spur7_<version>-1_<arch>.deb
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
FUZZ_SECONDS ?= 600
# Seconds each fuzz target runs within make test.
TEST_FUZZ_SECONDS ?= 3
# The builds of make test treat every compiler warning as an error.
TEST_CMAKE_FLAGS ?= -DSPUR7_WERROR=ON
# The build tree of run, build, test, install and deb.
BUILD_DIR ?= build

.PHONY: help all run build build-tests test check test-deps test-plain test-sanitized test-fuzz \
	build-fuzz bench fuzz clean install uninstall deb

help:
	@sed -n '/^JOBS/q; s/^# \{0,1\}//p' $(firstword $(MAKEFILE_LIST))

all: help

run: build
	./$(BUILD_DIR)/spur7

# The tests stay as the build tree's cache has them: off in a fresh tree, so
# that only the compiler and CMake are needed; on once make test has run.
build:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: test-deps test-plain test-sanitized test-fuzz

check: test

test-deps:
	sh tools/install-test-deps.sh

build-tests:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DSPUR7_TESTS=ON $(TEST_CMAKE_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test-plain: build-tests
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-sanitized:
	cmake -S . -B build-sanitized -DCMAKE_BUILD_TYPE=Debug -DSPUR7_SANITIZE=ON -DSPUR7_TESTS=ON $(TEST_CMAKE_FLAGS) $(CMAKE_FLAGS)
	cmake --build build-sanitized -j $(JOBS)
	cd build-sanitized && ctest --output-on-failure -j $(JOBS)

build-fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DSPUR7_FUZZ=ON -DSPUR7_TESTS=OFF $(TEST_CMAKE_FLAGS)
	cmake --build build-fuzz --target fuzz_targets -j $(JOBS)

test-fuzz: build-fuzz
	sh tests/fuzz/run_fuzzers.sh build-fuzz $(TEST_FUZZ_SECONDS)

fuzz: build-fuzz
	sh tests/fuzz/run_fuzzers.sh build-fuzz $(FUZZ_SECONDS)

bench:
	sh bench/run_benchmarks.sh

# Only what is installed is built: not the test programs that make test left
# switched on in the build tree.
install:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX='$(PREFIX)' $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target spur7 spur7_documents
	DESTDIR='$(DESTDIR)' cmake --install $(BUILD_DIR)

uninstall:
	DESTDIR='$(DESTDIR)' sh tools/uninstall.sh $(BUILD_DIR)/install_manifest.txt

# cpack's install may write install_manifest.txt with the package's /usr
# paths; the manifest of the last make install is kept for make uninstall.
deb: build
	cd $(BUILD_DIR) && { [ ! -f install_manifest.txt ] || cp -p install_manifest.txt install_manifest.txt.kept; } && \
	  cpack -G DEB; status=$$?; \
	  if [ -f install_manifest.txt.kept ]; then mv install_manifest.txt.kept install_manifest.txt; \
	  else rm -f install_manifest.txt; fi; exit $$status

clean:
	rm -rf build build-sanitized build-bench build-fuzz
