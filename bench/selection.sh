#!/usr/bin/env bash
# Song selection against a bare sort of as many numbers; a day of programming.
source "$(dirname "$0")/common.sh"
build_bench
for n in 10000 100000 1000000; do "$bench_build/bench/selection_bench" "$n"; done
"$bench_build/bench/selection_bench" 50000 day
rm -rf /dev/shm/mrwsel
