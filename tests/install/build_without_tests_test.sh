#!/bin/sh
# A fresh machine has the compiler and CMake but not the test packages: the
# build that `make run` starts must then configure and build the program, and
# the tests, switched on there, must stop with a hint at `make test`. The
# lookups of GoogleTest and libvterm are switched off to stand for their
# absence.
# Usage: build_without_tests_test.sh SOURCE_DIR WORK_DIR
set -eu
source=$1
work=$2
absent="-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Vterm=ON"

fail() {
  echo "FAIL: $*"
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
# Run by ctest under make test: the outer make's job server is not ours.
unset MAKEFLAGS MFLAGS MAKELEVEL

if ! make -C "$source" build BUILD_DIR="$work/build" CMAKE_FLAGS="$absent" >"$work/build.log" 2>&1; then
  cat "$work/build.log"
  fail "make build failed without the test packages"
fi
[ -x "$work/build/spur7" ] || fail "no program $work/build/spur7"
[ ! -e "$work/build/tests" ] || fail "the tests were configured although their packages are absent"
version=$("$work/build/spur7" --version) || fail "spur7 --version failed"
case "$version" in
  "spur7 "[0-9]*.[0-9]*.[0-9]*) ;;
  *) fail "spur7 --version printed '$version'" ;;
esac

if cmake -S "$source" -B "$work/with-tests" -DSPUR7_TESTS=ON $absent >"$work/with-tests.log" 2>&1; then
  fail "the tests were configured without GoogleTest and libvterm"
fi
grep -q 'make test' "$work/with-tests.log" || {
  cat "$work/with-tests.log"
  fail "the failed configuration does not point at make test"
}

rm -rf "$work"
