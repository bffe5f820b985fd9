#!/usr/bin/env bash
# Installs what is missing, builds the station (Release) when sources changed, starts it.
# Usage: ./run.sh [--station DIR] [other merrowin options]
set -euo pipefail
cd "$(dirname "$0")"

scripts/deps.sh

build=build/release
if [[ ! -f "$build/build.ninja" ]]; then
  echo "Configuring the build in $build ..."
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERROWIN_TESTS=OFF >/dev/null
fi
# Ninja rebuilds only what changed; its output is shown only when it fails.
if ! cmake --build "$build" >"$build/last-build.log" 2>&1; then
  cat "$build/last-build.log" >&2
  exit 1
fi

exec "$build/app/merrowin" "$@"
