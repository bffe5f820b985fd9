#!/usr/bin/env bash
# Song library load/save against a plain read/write, memory, lookups; keys
# read from a 50 MB settings file.
# Usage: bench/library.sh [WORKDIR]   (default: a temporary folder)
source "$(dirname "$0")/common.sh"
build_bench
work=${1:-$(mktemp -d)}
bin=$bench_build/bench/library_bench
for n in 100000 1000000; do
  for order in sorted shuffled; do
    dir=$work/lib-$n-$order
    rm -rf "$dir"
    "$bin" generate "$n" "$order" "$dir"
    echo "== $n songs, $order"
    "$bin" time "$dir"
    "$bin" generate "$n" "$order" "$dir"
    "$bin" rss "$dir"
  done
done
echo "== settings file"
"$bin" ini "$work/ini" 50 1000
[[ -z ${1:-} ]] && rm -rf "$work"
exit 0
