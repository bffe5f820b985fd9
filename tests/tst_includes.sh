#!/usr/bin/env bash
# The include-direction check (scripts/check-includes.sh): it passes on the
# source tree, and on a copy of a few of its files with an include pointing
# up it fails and names the file and line.
# Usage: tst_includes.sh SOURCE_TREE
set -uo pipefail

src=$(cd "${1:?usage: tst_includes.sh SOURCE_TREE}" && pwd)
check=$src/scripts/check-includes.sh
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The tree as it is.
out=$("$check" "$src" 2>&1)
rc=$?
[[ $rc -eq 0 ]] || fail "the source tree does not pass (exit $rc): $out"
[[ $out == "check-includes: OK"* ]] || fail "no OK line for the source tree: $out"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/core" "$tmp/playout" "$tmp/station" "$tmp/tools" "$tmp/tests"
cp "$src/core/clock.h" "$src/core/clock.cpp" "$tmp/core/"
cp "$src/playout/tick.cpp" "$tmp/playout/"
cp "$src/station/station.h" "$src/station/station.cpp" "$tmp/station/"
# Peers on the top level include each other.
printf '#pragma once\n' >"$tmp/tools/helper.h"
printf '#include "tools/helper.h"\n#include "station/station.h"\n' >"$tmp/tests/peer.cpp"

out=$("$check" "$tmp" 2>&1)
rc=$?
[[ $rc -eq 0 ]] || fail "the copy without a planted include fails (exit $rc): $out"

# An upward include after the last include of the playout tick.
line=$(( $(grep -n '^#include' "$tmp/playout/tick.cpp" | tail -n 1 | cut -d: -f1) + 1 ))
sed -i "${line}i #include \"station/station.h\"" "$tmp/playout/tick.cpp"
out=$("$check" "$tmp" 2>&1)
rc=$?
[[ $rc -eq 1 ]] || fail "exit $rc for an upward include, not 1: $out"
want="playout/tick.cpp:$line: includes station/station.h (station is above playout)"
grep -qxF "$want" <<<"$out" || fail "the violation is not named as \"$want\": $out"
n=$(grep -cE '^[^ :]+:[0-9]+: includes ' <<<"$out")
[[ $n -eq 1 ]] || fail "$n violations reported for one planted include: $out"

# One more, by a path relative to the file, in the lowest layer.
printf '#include "../playout/playout.h"\n' >>"$tmp/core/clock.cpp"
last=$(wc -l <"$tmp/core/clock.cpp")
out=$("$check" "$tmp" 2>&1)
rc=$?
[[ $rc -eq 1 ]] || fail "exit $rc for two upward includes, not 1: $out"
want="core/clock.cpp:$last: includes ../playout/playout.h (playout is above core)"
grep -qxF "$want" <<<"$out" || fail "the violation is not named as \"$want\": $out"
n=$(grep -cE '^[^ :]+:[0-9]+: includes ' <<<"$out")
[[ $n -eq 2 ]] || fail "$n violations reported for two planted includes: $out"

[[ $failed -eq 0 ]] && echo "PASS: include direction check"
exit "$failed"
