#!/usr/bin/env bash
# Installs what is missing, builds the station (Release) when sources changed, starts it.
# Usage: ./run.sh [--station DIR] [other merrowin options]
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

build=build/release
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERROWIN_TESTS=OFF >/dev/null
fi
cmake --build "$build" >/dev/null

exec "$build/app/merrowin" "$@"
