#!/bin/sh
# Removes the files that `cmake --install` listed in its manifest (make
# install), with DESTDIR from the environment in front of each as when they
# were installed, and then each directory that this leaves empty, up to the
# directory that holds them all (the prefix), which stays. Under the system's
# own prefixes (/usr, /usr/local) only the program's own directories go
# (spur7 and those in it): bin, share/man and the like belong to the system. A
# file that is not there is passed over without a word. Nothing else is
# touched.
# Usage: [DESTDIR=DIR] uninstall.sh MANIFEST
set -eu
manifest=$1

if [ ! -f "$manifest" ]; then
  echo "Nothing to uninstall: $manifest is missing (make install writes it)."
  exit 1
fi

# The directory that holds every listed file: their longest common directory.
prefix=
# The manifest's last line has no line end.
while IFS= read -r listed || [ -n "$listed" ]; do
  [ -n "$listed" ] || continue
  directory=$(dirname "$listed")
  if [ -z "$prefix" ]; then
    prefix=$directory
  fi
  while [ "$prefix" != / ] && { [ "${directory#"$prefix"}" = "$directory" ] ||
    { [ "$directory" != "$prefix" ] && [ "${directory#"$prefix"/}" = "$directory" ]; }; }; do
    prefix=$(dirname "$prefix")
  done
  file=${DESTDIR:-}$listed
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f "$file"
    echo "removed $file"
  fi
done <"$manifest"

# Whether an emptied directory goes.
removable() {
  case $prefix in
    /usr | /usr/local) case ${1#"$prefix"} in */spur7 | */spur7/*) true ;; *) false ;; esac ;;
    *) true ;;
  esac
}

# Each listed file's directories, deepest first, while they are empty.
while IFS= read -r listed || [ -n "$listed" ]; do
  [ -n "$listed" ] || continue
  directory=$(dirname "$listed")
  while [ "$directory" != "$prefix" ] && [ "$directory" != / ] && removable "$directory" &&
    rmdir "${DESTDIR:-}$directory" 2>/dev/null; do
    echo "removed ${DESTDIR:-}$directory/"
    directory=$(dirname "$directory")
  done
done <"$manifest"
