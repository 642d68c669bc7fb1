#!/bin/sh
# Removes the files that `cmake --install` listed in its manifest (make
# install), with DESTDIR from the environment in front of each as when they
# were installed, and the documents' directory spur7/ once it is empty.
# Nothing else is touched.
# Usage: [DESTDIR=DIR] uninstall.sh MANIFEST
set -eu
manifest=$1

if [ ! -f "$manifest" ]; then
  echo "Nothing to uninstall: $manifest is missing (make install writes it)."
  exit 1
fi

# The manifest's last line has no line end.
while IFS= read -r listed || [ -n "$listed" ]; do
  [ -n "$listed" ] || continue
  file=${DESTDIR:-}$listed
  rm -f "$file"
  echo "removed $file"
  directory=$(dirname "$file")
  if [ "$(basename "$directory")" = spur7 ]; then
    rmdir "$directory" 2>/dev/null || true
  fi
done <"$manifest"
