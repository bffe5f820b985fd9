#!/usr/bin/env bash
# The remote-control server under load: the demo station running headless on
# real players (no sound card needed: mpv plays to its null output when there
# is none), its server switched on in [Remote]; a load client sends
# GET /api/now at RATE requests a second for SECONDS seconds over keep-alive
# loopback connections. Reports the client's latencies (p50, p99, counted
# from when each request was due), the station's tick delays (its own worst
# since start, before and after the run, the timing log's lines during the
# run, and the event loop's worst delay over the run as the server measures
# it) and the station's memory (RSS) before and after.
# Usage: bench/api.sh [RATE] [SECONDS]     (default 1000 requests/s for 30 s)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
rate=${1:-1000}
seconds=${2:-30}
build=$root/build/bench
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERROWIN_TESTS=OFF -DMERROWIN_BENCH=ON >/dev/null
if ! nice cmake --build "$build" -j2 --target merrowin api_load >"$build.api.log" 2>&1; then
  cat "$build.api.log" >&2
  exit 1
fi
bin=$build/app/merrowin
work=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

"$bin" --make-demo "$work/demo" >/dev/null
printf '[Remote]\r\nEnabled=1\r\nAddress=127.0.0.1\r\nPort=0\r\nToken=bench-%s\r\n' "$RANDOM$RANDOM" >>"$work/demo/merrowin.mrw"
"$bin" --station "$work/demo" --headless >"$work/station.out" 2>&1 &
pid=$!
port=
for _ in $(seq 150); do
  port=$(grep -o 'Remote control on port [0-9]*' "$work/station.out" | grep -o '[0-9]*$' || true)
  [[ -n $port ]] && break
  kill -0 "$pid" 2>/dev/null || { cat "$work/station.out" >&2; echo "the station stopped" >&2; exit 1; }
  sleep 0.2
done
[[ -n $port ]] || { cat "$work/station.out" >&2; echo "no remote-control port" >&2; exit 1; }

# One GET over bash's own TCP, the body only.
get() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.0\r\n\r\n' "$1" >&3
  sed '1,/^\r$/d' <&3
  exec 3<&-
}
field() { grep -o "\"$2\":{[^}]*}" <<<"$1" | grep -o "\"$3\":[0-9]*" | grep -o '[0-9]*$'; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }
timing_lines() { cat "$work"/demo/log/*timing* 2>/dev/null | grep -c 'Tick ' || true; }

echo "station on port $port; the first items go on air (15 s)"
sleep 15
rss_before=$(rss)
before=$(get /api/stats)
timing_before=$(timing_lines)
"$build/bench/api_load" "$port" "$rate" "$seconds" /api/now 32 >"$work/load.out" 2>&1 &
load=$!
# The station's memory every 5 s while the load runs.
samples=()
while kill -0 "$load" 2>/dev/null; do
  sleep 5
  samples+=("$(rss)")
done
wait "$load" || echo "(some requests failed)"
cat "$work/load.out"
after=$(get "/api/stats?seconds=$((seconds + 5 < 60 ? seconds + 5 : 60))")
rss_after=$(rss)
timing_after=$(timing_lines)
kill -0 "$pid" || { echo "FAIL: the station stopped"; exit 1; }
echo "station tick, worst late since start: $(field "$before" tick worstLateMs) ms before the run, $(field "$after" tick worstLateMs) ms after"
echo "station tick, worst held since start: $(field "$before" tick worstBlockMs) ms before the run, $(field "$after" tick worstBlockMs) ms after"
echo "event loop (the tick's thread), worst delay during the run: $(field "$after" loop recentWorstLateMs) ms"
echo "timing-log lines of ticks late or held over 200 ms during the run: $((timing_after - timing_before))"
echo "station memory (RSS): ${rss_before} kB before, ${rss_after} kB after"
echo "station memory (RSS) every 5 s during the run: ${samples[*]} kB"
grep -c 'wa[123] ' "$work/station.out" | sed 's/^/items on air since the station started: /'
