#!/usr/bin/env bash
# The week-long soak: the demo station and a generated 20,000-song station
# with a dense schedule, each simulated for 7 days with faults injected at
# random (players dying, silent files, muted players, speech hangs, files
# gone for hours, clock set back or forward), then the checks on what aired:
# no silence over 3 s (any mode, nothing audible counted as silence) outside
# the silent-file and muted-player faults, each of those back on air within
# DeadAirSeconds + 2 s (10 s), and the first item on air within 6 s; every ad
# the schedule queued aired, still waits in the Cue List, or was logged gone
# missing; the no-repeat rules held on every choice made without a logged
# relaxation; memory at the end within 10% of memory after the first day.
# Usage: bench/soak.sh [DURATION] [SEED] [SONGS]     (default 7d, seed 1, 20000)
source "$(dirname "$0")/common.sh"
build_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$bench_build/app/merrowin
"$bin" --make-demo "$work/demo" >/dev/null
"$bin" --make-demo "$work/large" --songs "${3:-20000}" >/dev/null
status=0
for station in demo large; do
  echo "== $station station"
  out=$work/asrun-$station.txt
  start=$(date +%s.%N)
  "$bin" --simulate "${1:-7d}" --faults --seed "${2:-1}" --station "$work/$station" --start "2026-05-04 05:50" >"$out"
  end=$(date +%s.%N)
  grep -c "fault:" "$out" | sed 's/^/faults: /'
  sed -n '/^--$/,$p' "$out" | tail -n +2
  printf 'wall time: %.1f s\n' "$(echo "$end - $start" | bc)"
  silence=$(grep -o 'longest silence [0-9.]*' "$out" | grep -o '[0-9.]*$')
  awk -v s="$silence" 'BEGIN { exit !(s <= 3) }' || { echo "FAIL: silence of $silence s"; status=1; }
  recovery=$(grep -o 'time to recovery max [0-9.]*' "$out" | grep -o '[0-9.]*$')
  awk -v s="$recovery" 'BEGIN { exit !(s <= 10) }' || { echo "FAIL: dead air lasted $recovery s"; status=1; }
  startup=$(grep -o '([0-9.]* s before the first item)' "$out" | grep -o '[0-9.]*')
  awk -v s="$startup" 'BEGIN { exit !(s <= 6) }' || { echo "FAIL: $startup s before the first item"; status=1; }
  read -r aired queued cued gone < <(grep -o '[0-9]* ads aired of [0-9]* queued by the schedule ([0-9]* still in the Cue List, [0-9]*' "$out" | tr -d '(,' | awk '{print $1, $5, $10, $16}')
  (( aired + cued + gone >= queued )) || { echo "FAIL: $aired ads aired of $queued queued ($cued still cued, $gone gone)"; status=1; }
  violations=$(grep -o '[0-9]* violations' "$out" | grep -o '^[0-9]*')
  [[ $violations == 0 ]] || { echo "FAIL: $violations no-repeat violations"; status=1; }
  growth=$(grep -o '([-0-9.]*%)' "$out" | tr -d '()%')
  awk -v g="$growth" 'BEGIN { exit !(g <= 10) }' || { echo "FAIL: memory grew $growth%"; status=1; }
done
[[ $status -eq 0 ]] && echo "soak: all checks held"
exit $status
