#!/bin/sh
# Every C and C++ source of the repository is laid out as .clang-format says:
# the test fails on each file that clang-format-14 would change, and names it.
# Usage: check_format.sh SOURCE_DIR
set -eu
source=$1
formatter=$(command -v clang-format-14 || true)
[ -n "$formatter" ] || { echo "FAIL: clang-format-14 is missing (tools/install-test-deps.sh installs it)"; exit 1; }

cd "$source"
unformatted=$(find src tests bench \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -type f | sort |
  while read -r file; do
    "$formatter" --style=file --dry-run -Werror "$file" >/dev/null 2>&1 || echo "$file"
  done)
if [ -n "$unformatted" ]; then
  echo "FAIL: clang-format-14 would change these files (run clang-format-14 -i on them):"
  echo "$unformatted"
  exit 1
fi
