#!/usr/bin/env bash
# Player round-trip benchmark against a bare JSON IPC round trip to mpv.
source "$(dirname "$0")/common.sh"
build_bench
work=$(mktemp -d)
sox -n -r 44100 -c 2 "$work/song.wav" synth 60 sine 440
"$bench_build/bench/player_bench" "$work/song.wav"
rm -rf "$work"
