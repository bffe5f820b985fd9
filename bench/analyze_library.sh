#!/usr/bin/env bash
# Measuring a library in the background while the station plays: the demo
# station with FILES more entries (WAV files of 2 to 5 s, 22050 Hz mono, made
# in /dev/shm and deleted after), run headless on its real mpv players with
# --analyze-on-air until every entry is measured. Reports the files measured
# per second and the worst delay of the playout tick over the run (goal:
# under 200 ms) from the timing log the station writes at its stop, with the
# ticks over 200 ms it logged; the same figures for a minute on air without
# measuring come first, for comparison.
# Usage: bench/analyze_library.sh [FILES]   (default 10000)
source "$(dirname "$0")/common.sh"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DMERROWIN_TESTS=OFF -DMERROWIN_BENCH=ON >/dev/null
if ! nice cmake --build "$bench_build" --target merrowin analyze_library_bench >"$bench_build.log" 2>&1; then
  cat "$bench_build.log" >&2
  exit 1
fi
bin=$bench_build/app/merrowin
files=${1:-10000}
work=$(mktemp -d)
shm=/dev/shm
[[ -d $shm && -w $shm ]] || shm=$work
music=$(mktemp -d "$shm/mrw-analyze-bench.XXXXXX")
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work" "$music"
}
trap cleanup EXIT

# Runs the demo station headless with ARGS until the condition COND (a
# command) holds or LIMIT seconds pass, then stops it by SIGTERM.
run_station() {
  local folder=$1 out=$2 limit=$3 cond=$4
  shift 4
  "$bin" --station "$folder" --headless "$@" >"$out" 2>&1 &
  pid=$!
  local deadline=$((SECONDS + limit))
  while (( SECONDS < deadline )) && ! eval "$cond"; do
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: the station stopped"; cat "$out"; exit 1; }
    sleep 1
  done
  kill -TERM "$pid"
  wait "$pid" || true
  pid=
}
tick_figures() {
  grep -ho 'Ticks since the start: .*' "$1"/log/timing_*.log | tail -1
  echo "ticks over 200 ms logged: $(cat "$1"/log/timing_*.log | grep -c -E 'Tick (late by|took)' || true)"
}
aired() { cat "$1"/log/log_*.log | grep -c -P '\t/' || true; }

echo "== a minute on air without measuring"
"$bin" --make-demo "$work/plain" >/dev/null
run_station "$work/plain" "$work/plain.txt" 60 false
tick_figures "$work/plain"
echo "items on air: $(aired "$work/plain")"

echo "== $files files measured while on air"
"$bin" --make-demo "$work/station" >/dev/null
"$bench_build/bench/analyze_library_bench" "$work/station" "$music" "$files"
# The station plays five seconds on after the last file.
run_station "$work/station" "$work/station.txt" 7200 \
  "grep -q '^Loudness measured:' '$work/station.txt' 2>/dev/null && sleep 5" --analyze-on-air
grep -E '^(Loudness measured|  not measured|Stopped with)' "$work/station.txt" | head -20
started=$(cat "$work/station"/log/log_*.log | grep -P '\tMeasuring the loudness of' | head -1 | cut -c1-19)
ended=$(cat "$work/station"/log/log_*.log | grep -P '\tLoudness measuring (done|stopped)' | tail -1 | cut -c1-19)
measured=$(grep -o '^Loudness measured: [0-9]*' "$work/station.txt" | grep -o '[0-9]*$')
seconds=$(( $(date -d "$ended" +%s) - $(date -d "$started" +%s) ))
(( seconds > 0 )) || seconds=1
echo "measured $measured files in $seconds s: $(echo "scale=1; $measured / $seconds" | bc) files/s"
echo "entries with figures in the saved song list: $(grep -c -P '\tlu-?[0-9]' "$work/station/songlist.mrw" || true)"
tick_figures "$work/station"
echo "items on air: $(aired "$work/station")"
worst=$(grep -ho 'worst delay [0-9]*' "$work/station"/log/timing_*.log | tail -1 | grep -o '[0-9]*$')
if (( worst < 200 )); then
  echo "tick: worst delay $worst ms, under 200 ms"
else
  echo "FAIL: the tick came $worst ms late"
  exit 1
fi
