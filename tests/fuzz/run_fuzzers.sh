#!/bin/sh
# Runs every fuzz target of tests/fuzz at once, each for SECONDS on its seed
# corpus and on the inputs that earlier runs found, and ends with one line
# "fuzz: N passed, N failed". A target fails when it finds a crash, a
# sanitizer report or a broken property; its log and the input that did it
# are named then.
#
#   tests/fuzz/run_fuzzers.sh BUILD_DIR SECONDS
set -u

build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-work"

names=""
for source in "$here"/*_fuzz.cpp; do
  names="$names $(basename "$source" _fuzz.cpp)"
done

for name in $names; do
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  rm -f "$work/$name/artifacts/"*
  options=""
  # A line of 255 bytes takes about 600 input bytes; longer inputs only slow it down.
  [ "$name" = line_editor ] && options="-max_len=1024"
  "$build/tests/fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$work/$name/artifacts/" $options "$work/$name/corpus" "$here/$name" \
    >"$work/$name/log" 2>&1 &
  echo $! >"$work/$name/pid"
done

passed=0
failed=0
for name in $names; do
  if wait "$(cat "$work/$name/pid")"; then
    passed=$((passed + 1))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name/log")
    echo "fuzz $name: ${runs:-?} inputs, no failure"
  else
    failed=$((failed + 1))
    echo "fuzz $name: FAILED (log: $work/$name/log)"
    grep -v '^#\|^INFO\|^ *NEW_FUNC' "$work/$name/log" | head -40
    for artifact in "$work/$name/artifacts/"*; do
      [ -f "$artifact" ] && echo "  reproduce: $build/tests/fuzz/${name}_fuzz $artifact"
    done
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
