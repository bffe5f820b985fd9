#!/usr/bin/env bash
# The Main List of 100,000 entries: ListMain by artist and by genre, and a
# search (target: each well under a second), beside GNU sort of the same lines.
source "$(dirname "$0")/common.sh"
build_bench
work=$(mktemp -d /dev/shm/mrwlist.XXXXXX 2>/dev/null || mktemp -d)
"$bench_build/bench/library_bench" generate "${1:-100000}" sorted "$work" >/dev/null
"$bench_build/bench/listmain_bench" "$work"
rm -rf "$work"
