#!/bin/sh
# Builds the benchmarks (Release, in build-bench) and prints their figures,
# with the machine that measured them:
#   1. the batch conversion as a whole process, side by side with /bin/true,
#      an idle C++ process, the floor program (plain C making the same system
#      calls and writing the same bytes), the conversion with its log missing
#      and gpsbabel converting the same track; then, under valgrind, the
#      instructions of the conversion and of the floor for logs of growing
#      length, and the functions that cost spur7 the most; and the command
#      line converting the same log beside the scripted dialogue and the
#      floor, and 100 logs in one call against 100 calls;
#   2. in-process: read_item, allocation in a nearly full text space,
#      number_text (Google Benchmark);
#   3. the bytes written to the terminal for a complete dialogue and for
#      each character typed into a line entry.
# BENCH_RUNS sets the repetitions of each process (default 300).
set -eu
cd "$(dirname "$0")/.."
build=build-bench
runs=${BENCH_RUNS:-300}

mkdir -p "$build"
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSPUR7_BENCH=ON -DSPUR7_TESTS=OFF &&
       cmake --build "$build" -j "$(nproc)" --target spur7 spur7_bench spur7_process_bench spur7_idle \
         spur7_floor spur7_floor_dynamic spur7_terminal_bench; } >"$build/bench-build.log" 2>&1; then
  cat "$build/bench-build.log"
  exit 1
fi

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "== machine"
echo "  $(uname -srm), $(nproc) cores, $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1)"
echo "  compiler: $("$compiler" --version | head -1), Release build"
echo "  load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
gpsbabel=$(command -v gpsbabel || true)
if [ -n "$gpsbabel" ]; then
  echo "  gpsbabel: $("$gpsbabel" -V | sed -n 's/^GPSBabel //p')"
else
  echo "  gpsbabel: not installed (sh tools/install-test-deps.sh installs it); its comparison is left out"
fi
valgrind=$(command -v valgrind || true)
if [ -n "$valgrind" ]; then
  echo "  valgrind: $("$valgrind" --version)"
else
  echo "  valgrind: not installed; the instruction counts are left out"
fi

echo
echo "== 1. batch conversion as a whole process (no controlling terminal, keys from a file)"
"$build/bench/spur7_process_bench" --spur7 "$build/spur7" --idle "$build/bench/spur7_idle" \
  --floor "$build/bench/spur7_floor" --floor-dynamic "$build/bench/spur7_floor_dynamic" \
  ${gpsbabel:+--gpsbabel "$gpsbabel"} ${valgrind:+--valgrind "$valgrind"} \
  --work "$build/bench-work" --runs "$runs"
profile=$build/bench-work/callgrind.spur7.out
if [ -n "$valgrind" ] && command -v callgrind_annotate >/dev/null; then
  echo
  echo "spur7's run at the capacity, the 15 functions executing the most instructions (Ir, own cost):"
  callgrind_annotate --threshold=100 "$profile" | grep -E '^ *[0-9,]+ +\(' | grep -v 'PROGRAM TOTALS' | head -15
fi

echo
echo "== 2. in-process"
"$build/bench/spur7_bench" --benchmark_min_time=0.5 2>&1 | sed -n '/^-\{10,\}/,$p'

echo
echo "== 3. terminal output"
"$build/bench/spur7_terminal_bench"
