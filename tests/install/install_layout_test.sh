#!/bin/sh
# `make install` with a prefix and DESTDIR, in a build tree of its own (the
# user's build/install_manifest.txt is never written), builds the release
# program only and puts exactly the program, its compressed manual page, its
# bash completion and its documents with the example under DESTDIR/prefix;
# `make uninstall` then removes exactly those files and the directories it
# leaves empty, says nothing of a file that is already gone, and leaves a
# file of the user's alone.
# Usage: install_layout_test.sh SOURCE_DIR WORK_DIR TESTED_BUILD_DIR
set -eu
source=$1
work=$2
tested_manifest=$3/install_manifest.txt
prefix=/opt/spur7

# The manifest of the build tree under test, as the user's make install left it.
manifest_before=$(cat "$tested_manifest" 2>/dev/null || echo absent)

rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
build=$work/build
# Run by ctest under make test: the outer make's job server is not ours.
unset MAKEFLAGS MFLAGS MAKELEVEL

if ! make -C "$source" install BUILD_DIR="$build" PREFIX="$prefix" DESTDIR="$stage" JOBS=4 \
  >"$work/install.log" 2>&1; then
  echo "FAIL: make install failed:"
  cat "$work/install.log"
  exit 1
fi

docs=.$prefix/share/doc/spur7
expected=$(printf '%s\n' ".$prefix/bin/spur7" "$docs/README.md" "$docs/copyright" "$docs/changelog.Debian.gz" \
  "$docs/examples/ride.txt" "$docs/examples/ride.ovl" ".$prefix/share/man/man1/spur7.1.gz" \
  ".$prefix/share/bash-completion/completions/spur7" | sort)
installed=$(cd "$stage" && find . ! -type d | sort)
if [ "$installed" != "$expected" ]; then
  echo "FAIL: installed files differ; expected:"
  echo "$expected"
  echo "installed:"
  echo "$installed"
  exit 1
fi

failed=0
[ -x "$stage$prefix/bin/spur7" ] || { echo "FAIL: bin/spur7 is not executable"; failed=1; }
gzip -dc "$stage$prefix/share/man/man1/spur7.1.gz" | cmp "$source/doc/spur7.1" - || failed=1
cmp "$source/doc/copyright" "$stage$prefix/share/doc/spur7/copyright" || failed=1
cmp "$source/examples/ride.txt" "$stage$prefix/share/doc/spur7/examples/ride.txt" || failed=1
cmp "$source/completion/spur7" "$stage$prefix/share/bash-completion/completions/spur7" || failed=1
if grep -q 'make run' "$stage$prefix/share/doc/spur7/README.md"; then
  echo "FAIL: the installed README points at make run"
  failed=1
fi
grep -q '^## Command line$' "$stage$prefix/share/doc/spur7/README.md" || {
  echo "FAIL: the installed README lacks the rest of the README"
  failed=1
}
# Only the release program was built: no test program.
if find "$build" -name '*_tests' -type f | grep -q .; then
  echo "FAIL: make install built test programs"
  failed=1
fi
# The completion completes the options and their values.
if command -v bash >/dev/null; then
  words=$(bash -c '. "$1"; COMP_WORDS=(spur7 --wi); COMP_CWORD=1; _spur7; echo "${COMPREPLY[*]}";
    COMP_WORDS=(spur7 -c ""); COMP_CWORD=2; _spur7; echo "${COMPREPLY[*]}"' sh \
    "$stage$prefix/share/bash-completion/completions/spur7" 2>&1)
  [ "$words" = "--width=
1 2 3 4 5 6 7 8 9" ] || { echo "FAIL: the completion gave: $words"; failed=1; }
fi
[ $failed -eq 0 ] || exit 1

# A file of the user's beside them stays; a file already removed is passed over.
touch "$stage$prefix/bin/other"
rm "$stage$prefix/share/doc/spur7/copyright"
if ! make -C "$source" uninstall BUILD_DIR="$build" DESTDIR="$stage" >"$work/uninstall.log" 2>&1; then
  echo "FAIL: make uninstall failed:"
  cat "$work/uninstall.log"
  exit 1
fi
if grep -q copyright "$work/uninstall.log"; then
  echo "FAIL: make uninstall spoke of a file that was not there:"
  cat "$work/uninstall.log"
  exit 1
fi
left=$(cd "$stage" && find . | sort)
if [ "$left" != "$(printf '%s\n' . ./opt "./opt/spur7" "./opt/spur7/bin" "./opt/spur7/bin/other")" ]; then
  echo "FAIL: after the uninstall there are left:"
  echo "$left"
  exit 1
fi
# Under the system's prefix the system's directories stay; the program's own go.
system_stage=$work/system-stage
if ! { make -C "$source" install BUILD_DIR="$build" PREFIX=/usr/local DESTDIR="$system_stage" JOBS=4 &&
  make -C "$source" uninstall BUILD_DIR="$build" DESTDIR="$system_stage"; } >"$work/system.log" 2>&1; then
  echo "FAIL: make install and uninstall under /usr/local failed:"
  cat "$work/system.log"
  exit 1
fi
left=$(cd "$system_stage/usr/local" && find . | sort)
expected_left=$(printf '%s\n' . ./bin ./share ./share/bash-completion ./share/bash-completion/completions \
  ./share/doc ./share/man ./share/man/man1 | sort)
if [ "$left" != "$expected_left" ]; then
  echo "FAIL: after the uninstall under /usr/local there are left:"
  echo "$left"
  exit 1
fi
if [ "$(cat "$tested_manifest" 2>/dev/null || echo absent)" != "$manifest_before" ]; then
  echo "FAIL: $tested_manifest was written"
  exit 1
fi
rm -rf "$work"
