#!/bin/sh
# `cmake --install` with a prefix and DESTDIR puts exactly the program, its
# compressed manual page and its documents under DESTDIR/prefix, and the uninstall of
# make uninstall removes exactly those files again.
# Usage: install_layout_test.sh BUILD_DIR SOURCE_DIR WORK_DIR
set -eu
build=$1
source=$2
work=$3
prefix=/opt/spur7

rm -rf "$work"
mkdir -p "$work"
stage=$work/stage

if ! DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  echo "FAIL: cmake --install failed:"
  cat "$work/install.log"
  exit 1
fi

docs=.$prefix/share/doc/spur7
expected=$(printf '%s\n' ".$prefix/bin/spur7" "$docs/README.md" "$docs/copyright" "$docs/changelog.Debian.gz" \
  ".$prefix/share/man/man1/spur7.1.gz" | sort)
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
cmp "$source/README.md" "$stage$prefix/share/doc/spur7/README.md" || failed=1
[ $failed -eq 0 ] || exit 1

# A file of the user's beside them stays.
touch "$stage$prefix/bin/other"
if ! DESTDIR=$stage sh "$source/tools/uninstall.sh" "$build/install_manifest.txt" >"$work/uninstall.log" 2>&1; then
  echo "FAIL: uninstall failed:"
  cat "$work/uninstall.log"
  exit 1
fi
left=$(cd "$stage" && find . ! -type d | sort)
if [ "$left" != ".$prefix/bin/other" ] || [ -e "$stage$prefix/share/doc/spur7" ]; then
  echo "FAIL: after the uninstall there are left:"
  (cd "$stage" && find . | sort)
  exit 1
fi
rm -rf "$work"
