#!/bin/sh
# The folders of src/ depend on each other one way only, as the README's
# "Working on spur7" states: every #include of a project header must name a
# layer at or below the including file's own. A layer is a folder.
# Usage: check_layers.sh SOURCE_DIR
set -eu
cd "$1/src"

# The layer of a file, by its folder.
layer_of() {
  case ${1%%/*} in
    base) echo 0 ;;
    text) echo 1 ;;
    files | console) echo 2 ;;
    runtime) echo 3 ;;
    conversion) echo 4 ;;
    main.cpp) echo 5 ;;
    *) echo 9 ;;
  esac
}

status=0
for file in $(find . -name '*.cpp' -o -name '*.h' | sed 's|^\./||' | sort); do
  own=$(layer_of "$file")
  own_folder=${file%%/*}
  for included in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
    layer=$(layer_of "$included")
    folder=${included%%/*}
    # Within one layer only the file's own folder: files and console do not
    # lean on each other.
    if [ "$layer" -gt "$own" ] || { [ "$layer" -eq "$own" ] && [ "$folder" != "$own_folder" ]; }; then
      echo "FAIL: $file includes $included, which is not below it"
      status=1
    fi
  done
done
exit $status
