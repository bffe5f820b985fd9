#!/usr/bin/env bash
# The week-long soak: the demo station simulated for 7 days with faults
# injected at random (players dying, speech hangs, clock set back or forward),
# then the checks: no silence over 3 s, every ad the schedule queued aired
# (or still waiting in the Cue List at the end),
# memory at the end within 10% of memory after the first day.
# Usage: bench/soak.sh [DURATION] [SEED]      (default 7d, seed 1)
source "$(dirname "$0")/common.sh"
build_bench
work=$(mktemp -d)
bin=$bench_build/app/merrowin
"$bin" --make-demo "$work/demo" >/dev/null
start=$(date +%s.%N)
"$bin" --simulate "${1:-7d}" --faults --seed "${2:-1}" --station "$work/demo" --start "2026-05-04 05:50" >"$work/asrun.txt"
end=$(date +%s.%N)
grep -c "fault:" "$work/asrun.txt" | sed 's/^/faults: /'
tail -3 "$work/asrun.txt"
printf 'wall time: %.1f s\n' "$(echo "$end - $start" | bc)"
status=0
silence=$(grep -o 'longest silence [0-9.]*' "$work/asrun.txt" | grep -o '[0-9.]*$')
awk -v s="$silence" 'BEGIN { exit !(s <= 3) }' || { echo "FAIL: silence of $silence s"; status=1; }
read -r aired queued cued < <(grep -o '[0-9]* ads aired of [0-9]* queued by the schedule ([0-9]*' "$work/asrun.txt" | tr -d '(' | awk '{print $1, $5, $10}')
(( aired + cued >= queued )) || { echo "FAIL: $aired ads aired of $queued queued ($cued still cued)"; status=1; }
growth=$(grep -o '([-0-9.]*%)' "$work/asrun.txt" | tr -d '()%')
awk -v g="$growth" 'BEGIN { exit !(g <= 10) }' || { echo "FAIL: memory grew $growth%"; status=1; }
[[ $status -eq 0 ]] && echo "soak: all checks held"
rm -rf "$work"
exit $status
