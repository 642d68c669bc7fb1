# make run   builds a release binary and starts it in this terminal
# make test  installs what the tests need, builds, and runs every test twice:
#            plainly and under AddressSanitizer and UndefinedBehaviorSanitizer
#
# make install  installs spur7, its manual page and its README under PREFIX
#               (default /usr/local), with DESTDIR in front of every path
# make deb      builds the Debian package build/spur7_<version>_<arch>.deb
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: run build test test-deps test-plain test-sanitized bench fuzz clean install deb

run: build
	./build/spur7

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

test: test-deps test-plain test-sanitized

test-deps:
	sh tools/install-test-deps.sh

test-plain: build
	cd build && ctest --output-on-failure -j $(JOBS)

test-sanitized:
	cmake -S . -B build-sanitized -DCMAKE_BUILD_TYPE=Debug -DSPUR7_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-sanitized -j $(JOBS)
	cd build-sanitized && ctest --output-on-failure -j $(JOBS)

install:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX='$(PREFIX)' $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)
	DESTDIR='$(DESTDIR)' cmake --install build

deb: build
	cd build && cpack -G DEB

clean:
	rm -rf build build-sanitized build-bench build-fuzz
