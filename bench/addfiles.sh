#!/usr/bin/env bash
# Adding 10,000 tagged MP3 files in 100 folders to a library of 50,000 entries
# (targets: under 20 s with a warm cache; the playout tick never kept waiting
# more than 200 ms). The files are made once, then read twice: the second run,
# on a fresh library, is the warm-cache figure.
source "$(dirname "$0")/common.sh"
build_bench
work=$(mktemp -d)
"$bench_build/bench/library_bench" generate 50000 sorted "$work/lib" >/dev/null
cp -r "$work/lib" "$work/lib2"
"$bench_build/bench/addfiles_bench" "$work/lib" "$work/music" "${1:-10000}" >/dev/null
"$bench_build/bench/addfiles_bench" "$work/lib2" "$work/music" "${1:-10000}"
rm -rf "$work"
