#!/usr/bin/env bash
# Every list command on a Main List of 100,000 and of 1,000,000 entries
# (target: each under a second), beside GNU sort of the same lines; once
# with the artists file, once without it (the first ListMain then makes the
# artist records). Usage: bench/listmain.sh [ENTRIES...]
source "$(dirname "$0")/common.sh"
build_bench
work=$(mktemp -d /dev/shm/mrwlist.XXXXXX 2>/dev/null || mktemp -d)
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(100000 1000000)
for n in "${sizes[@]}"; do
  echo "==== $n entries"
  "$bench_build/bench/library_bench" generate "$n" sorted "$work/with" >/dev/null
  "$bench_build/bench/listmain_bench" "$work/with"
  "$bench_build/bench/library_bench" generate "$n" sorted "$work/without" >/dev/null
  rm "$work/without/artists.mrw"
  echo "== without an artists file"
  "$bench_build/bench/listmain_bench" "$work/without"
  rm -rf "$work/with" "$work/without"
done
rm -rf "$work"
