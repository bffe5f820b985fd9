#!/usr/bin/env bash
# Installs what is missing, checks that includes point down the layers, builds
# with warnings and sanitizers, runs every test.
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh
scripts/check-includes.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMERROWIN_SANITIZE=ON -DMERROWIN_TESTS=ON
cmake --build "$build"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
# The air test (label air) records the demo station on real players for five
# to ten minutes, alone (RUN_SERIAL): MRW_AIRTEST=0 ./test.sh leaves it out.
if [[ "${MRW_AIRTEST:-1}" == 0 ]]; then
  echo "tst_airtest (label air) not run (MRW_AIRTEST=0)"
  ctest --output-on-failure -j "$(nproc)" -LE air
else
  ctest --output-on-failure -j "$(nproc)"
fi
