#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each.
# Usage: fuzz/run.sh [SECONDS per target | -runs=N] [TARGET...]   (default: 60 seconds, all)
# FUZZ_RUNS=N with SECONDS stops a target at N executions or SECONDS, whichever comes first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
if ! command -v clang++ >/dev/null; then
  [[ $(id -u) -eq 0 ]] && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq clang >/dev/null
fi
build=$root/build/fuzz
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMERROWIN_TESTS=OFF -DMERROWIN_FUZZ=ON >/dev/null
cmake --build "$build" >/dev/null

limit=${1:-60}
if [[ $limit == -runs=* ]]; then arg=$limit; else arg=-max_total_time=$limit; fi
[[ -n ${FUZZ_RUNS:-} && $limit != -runs=* ]] && arg="$arg -runs=$FUZZ_RUNS"
status=0
targets=("${@:2}")
[[ ${#targets[@]} -eq 0 ]] && targets=(id3v1 id3v2 mpeg wav ini songlist talk language merge listlines)
for t in "${targets[@]}"; do
  corpus=$build/corpus/$t
  mkdir -p "$corpus"
  seeds=$root/fuzz/seeds/$t
  log=$build/$t.log
  mkdir -p "$build/artifacts"
  if "$build/fuzz/fuzz_$t" $arg -artifact_prefix="$build/artifacts/$t-" -max_len=65536 -print_final_stats=1 "$corpus" \
       $( [[ -d $seeds ]] && echo "$seeds" ) >"$log" 2>&1; then
    result=ok
  else
    result=FAILED; status=1
  fi
  runs=$(grep -a -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  printf '%-9s %-7s %12s executions   (%s)\n' "$t" "$result" "$runs" "$log"
done
exit $status
