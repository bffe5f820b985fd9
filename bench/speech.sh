#!/usr/bin/env bash
# A three-segment announcement rendered with real espeak-ng: from TalkBuild to
# SpeakGenerated, beside espeak-ng alone on the same texts. Each segment is
# taken up the moment espeak-ng ends; the station waits for its next tick.
source "$(dirname "$0")/common.sh"
build_bench
"$bench_build/bench/speech_bench" "${1:-10}"
