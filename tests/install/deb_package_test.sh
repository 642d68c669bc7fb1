#!/bin/sh
# The Debian package made from the build tree holds exactly the program, its
# manual page and its README under /usr, with the control fields that make it
# installable, and the packaged program converts a log in a scripted run.
# Usage: deb_package_test.sh BUILD_DIR SOURCE_DIR VERSION WORK_DIR
set -eu
build=$1
source=$2
version=$3
work=$4

fail() {
  echo "FAIL: $*"
  exit 1
}

for tool in cpack dpkg-deb dpkg-shlibdeps setsid timeout; do
  command -v "$tool" >/dev/null || fail "$tool is missing (tools/install-test-deps.sh installs it)"
done

rm -rf "$work"
mkdir -p "$work"

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1; then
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
[ "$(field Maintainer)" = "spur7 developers <spur7@localhost>" ] || fail "Maintainer: $(field Maintainer)"
# dpkg-shlibdeps names the C library that the program links against.
case "$(field Depends)" in
  *libc6*) ;;
  *) fail "Depends lacks libc6: $(field Depends)" ;;
esac

root=$work/root
dpkg-deb -x "$deb" "$root"
expected=$(printf '%s\n' ./usr/bin/spur7 ./usr/share/doc/spur7/README.md ./usr/share/man/man1/spur7.1 | sort)
packaged=$(cd "$root" && find . ! -type d | sort)
[ "$packaged" = "$expected" ] || fail "packaged files differ; expected:
$expected
packaged:
$packaged"
[ -x "$root/usr/bin/spur7" ] || fail "usr/bin/spur7 is not executable"
cmp "$source/doc/spur7.1" "$root/usr/share/man/man1/spur7.1" || fail "the manual page differs from doc/spur7.1"

# A scripted conversion: no controlling terminal, the keys on standard input.
# The log has two header lines and two track points, each with its longitude
# at characters 117 to 125 and its latitude at 128 to 136 once the leading
# blanks are dropped.
run=$work/run
mkdir -p "$run"
point() {
  printf '     %-116s%s  %s 512\r\n' "$1  2012-04-12 12:53:58.000  NAV-POSLLH  iTOW= 302400000  fix=3D" "$2" "$3"
}
{
  printf 'receiver log exported as a text table\r\n'
  printf '   Idx  Date       Time          Message     Fields   Lon        Lat        Alt\r\n'
  point 0 11.858895 48.189526
  point 1 11.859019 48.189724
} >"$run/log.txt"
printf 'log.txt\rlog.ovl\r35' >"$run/keys"

status=0
(cd "$run" && timeout 30 setsid -w "$root/usr/bin/spur7" <keys >transcript 2>errors) || status=$?
[ $status -eq 0 ] || fail "the packaged spur7 ended with status $status; transcript:
$(cat "$run/transcript")
standard error:
$(cat "$run/errors")"
[ -f "$run/log.ovl" ] || fail "no overlay written"

printf '%s\r\n' '[Symbol 1]' 'Typ=3' 'Col=5' 'Zoom=1' 'Size= 104 ' 'Art=1' 'Punkte= 2 ' \
  'XKoord0=11.858895,' 'YKoord0=48.189526' 'XKoord1=11.859019,' 'YKoord1=48.189724' \
  '' '[Overlay]' 'Symbols=1' '' '[MapLage]' >"$run/expected.ovl"
printf 'MapName=Top. Karte 1:50.000 Bayern-S\374d\r\n' >>"$run/expected.ovl"
printf '%s\r\n' 'DimmFc = 100' 'ZoomFc = 400' 'CenterLat = 48.189724' 'CenterLong = 11.859019,' \
  'RefColor = 255' 'RefRad = 58' 'RefLine = 6' 'RefOn = 0' >>"$run/expected.ovl"
cmp "$run/expected.ovl" "$run/log.ovl" || fail "the overlay differs from $run/expected.ovl"
grep -q 'Fertig ' "$run/transcript" || fail "the transcript lacks \"Fertig \""

rm -rf "$work"
