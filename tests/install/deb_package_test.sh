#!/bin/sh
# The Debian package made from the build tree holds exactly the program, its
# compressed manual page and its documents under /usr, with the control
# fields that make it installable; lintian finds no error in it (its
# warnings are shown); and the packaged program converts the example ride
# into its shipped overlay in a scripted run.
# A release build's program carries the distribution's hardening.
# Usage: deb_package_test.sh BUILD_DIR SOURCE_DIR VERSION MAINTAINER HARDENED WORK_DIR
set -eu
build=$1
source=$2
version=$3
maintainer=$4
hardened=$5
work=$6

fail() {
  echo "FAIL: $*"
  exit 1
}

for tool in cpack dpkg-deb dpkg-shlibdeps lintian gzip readelf setsid timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/install-test-deps.sh installs it)"
done

rm -rf "$work"
mkdir -p "$work"

# cpack's install may write the build tree's install_manifest.txt with the
# package's /usr paths, which make uninstall would then remove: the
# manifest is left as the user's make install wrote it.
manifest=$build/install_manifest.txt
[ ! -f "$manifest" ] || cp -p "$manifest" "$work/manifest.kept"
packed=0
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 || packed=$?
if [ -f "$work/manifest.kept" ]; then mv "$work/manifest.kept" "$manifest"; else rm -f "$manifest"; fi
if [ $packed -ne 0 ]; then
  cat "$work/cpack.log"
  fail "cpack failed"
fi
deb=$work/package/spur7_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no package $deb; cpack made: $(ls "$work/package")"

field() {
  dpkg-deb --field "$deb" "$1"
}
[ "$(field Package)" = spur7 ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer: $(field Maintainer)"
case "$maintainer" in
  *@localhost*) fail "the maintainer is at localhost: $maintainer" ;;
  *" <"*@*.*">") ;;
  *) fail "the maintainer is not \"name <address>\": $maintainer" ;;
esac
# A release build's program is linked statically: it needs no shared
# library, so the package depends on none. Otherwise dpkg-shlibdeps names
# the C library that the program links against.
if [ "$hardened" = ON ]; then
  [ -z "$(field Depends)" ] || fail "a static program, yet Depends: $(field Depends)"
  readelf -d "$build/spur7" | grep -q NEEDED && fail "the static program needs a shared library"
else
  case "$(field Depends)" in
    *libc6*) ;;
    *) fail "Depends lacks libc6: $(field Depends)" ;;
  esac
fi

# Errors fail the test; warnings and notes are only shown.
lintian "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors"
fi

root=$work/root
dpkg-deb -x "$deb" "$root"
docs=./usr/share/doc/spur7
# The static program comes with lintian's override that says so.
overrides=
[ "$hardened" = ON ] && overrides=./usr/share/lintian/overrides/spur7
expected=$(printf '%s\n' ./usr/bin/spur7 $docs/README.md $docs/copyright $docs/changelog.Debian.gz \
  $docs/examples/ride.txt $docs/examples/ride.ovl ./usr/share/bash-completion/completions/spur7 \
  ./usr/share/man/man1/spur7.1.gz $overrides | sort)
packaged=$(cd "$root" && find . ! -type d | sort)
[ "$packaged" = "$expected" ] || fail "packaged files differ; expected:
$expected
packaged:
$packaged"
[ -x "$root/usr/bin/spur7" ] || fail "usr/bin/spur7 is not executable"
gzip -dc "$root/usr/share/man/man1/spur7.1.gz" | cmp "$source/doc/spur7.1" - ||
  fail "the manual page differs from doc/spur7.1"
cmp "$source/doc/copyright" "$root/$docs/copyright" || fail "the copyright file differs from doc/copyright"
cmp "$source/examples/ride.ovl" "$root/$docs/examples/ride.ovl" || fail "the example overlay differs"
cmp "$source/completion/spur7" "$root/usr/share/bash-completion/completions/spur7" ||
  fail "the bash completion differs from completion/spur7"
! grep -q 'make run' "$root/$docs/README.md" || fail "the packaged README points at make run"
gzip -dc "$root/$docs/changelog.Debian.gz" | head -1 | grep -q "^spur7 ($version) " ||
  fail "the changelog does not start with version $version"
# gzip -n: no flags (no file name follows) and no time stamp in the header,
# so that the package is the same whenever it is built.
for compressed in "$root/usr/share/man/man1/spur7.1.gz" "$root/$docs/changelog.Debian.gz"; do
  header=$(od -An -tx1 -N8 "$compressed" | tr -d ' \n')
  [ "$header" = 1f8b080000000000 ] || fail "$compressed has a name or a time stamp in its header: $header"
done

if [ "$hardened" = ON ]; then
  program=$root/usr/bin/spur7
  readelf -h "$program" | grep -q 'Type: *DYN' || fail "spur7 is not a position-independent executable"
  readelf -d "$program" | grep -q 'FLAGS_1.*NOW.*PIE' || fail "spur7 is not bound at start (-z now) as a PIE"
  readelf -l "$program" | grep -q GNU_RELRO || fail "spur7 has no read-only relocations (-z relro)"
  # The packaged program is stripped and, being static, has no dynamic
  # symbols: the stack protector shows in the build tree's program.
  readelf -W -s "$build/spur7" | grep -q __stack_chk_fail || fail "spur7 has no stack protector"
  grep -q 'shared-library-lacks-prerequisites' "$root/usr/share/lintian/overrides/spur7" ||
    fail "the lintian override does not name the static program"
fi

# The example ride, converted by the packaged program with no controlling
# terminal and the keys on standard input.
run=$work/run
mkdir -p "$run"
cp "$source/examples/ride.txt" "$run/ride.txt"
printf 'ride.txt\rride.ovl\r31' >"$run/keys"

status=0
(cd "$run" && timeout 30 setsid -w "$root/usr/bin/spur7" <keys >transcript 2>errors) || status=$?
[ $status -eq 0 ] || fail "the packaged spur7 ended with status $status; transcript:
$(cat "$run/transcript")
standard error:
$(cat "$run/errors")"
[ -f "$run/ride.ovl" ] || fail "no overlay written"
cmp "$source/examples/ride.ovl" "$run/ride.ovl" || fail "the overlay differs from examples/ride.ovl"
grep -q 'Fertig ' "$run/transcript" || fail "the transcript lacks \"Fertig \""

rm -rf "$work"
