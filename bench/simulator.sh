#!/usr/bin/env bash
# The simulator on the demo station: a day and a week of station time.
# Targets: 24 hours in at most 10 s, 7 days in at most 60 s.
source "$(dirname "$0")/common.sh"
build_bench
work=$(mktemp -d)
bin=$bench_build/app/merrowin
"$bin" --make-demo "$work/demo" >/dev/null
for d in 24h 7d; do
  start=$(date +%s.%N)
  "$bin" --simulate "$d" --station "$work/demo" --start "2026-05-04 05:50" | tail -1
  end=$(date +%s.%N)
  printf '  %s of station time: %.1f s wall\n' "$d" "$(echo "$end - $start" | bc)"
done
rm -rf "$work"
