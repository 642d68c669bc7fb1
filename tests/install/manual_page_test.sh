#!/bin/sh
# The manual page renders without a single warning: by groff alone, and
# through man as a user reads it; it names the version that the build has.
# Usage: manual_page_test.sh PAGE VERSION
set -eu
page=$1
version=$2

for tool in groff man; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAIL: $tool is missing (tools/install-test-deps.sh installs it)"
    exit 1
  fi
done

failed=0
report() {
  # $1: what ran; $2: what it wrote to standard error
  if [ -n "$2" ]; then
    echo "FAIL: $1 warns:"
    echo "$2"
    failed=1
  fi
}

report "groff -ww -man -z" "$(groff -ww -man -z "$page" 2>&1 >/dev/null)"
report "man --warnings -l" "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"

# A page that renders to nothing has not rendered.
if ! LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'Beliebige Taste zum Fortsetzen drücken'; then
  echo "FAIL: man -l does not show the continue prompt in UTF-8"
  failed=1
fi
# In the title line and where --version is described.
if [ "$(grep -c "spur7 $version" "$page")" -ne 2 ]; then
  echo "FAIL: the manual page does not name spur7 $version twice"
  failed=1
fi
exit $failed
