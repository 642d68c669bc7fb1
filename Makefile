# make run   builds a release binary and starts it in this terminal
# make test  installs what the tests need, builds, and runs every test twice:
#            plainly and under AddressSanitizer and UndefinedBehaviorSanitizer
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: run build test test-deps test-plain test-sanitized bench fuzz clean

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

clean:
	rm -rf build build-sanitized build-bench build-fuzz
