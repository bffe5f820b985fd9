# Shared by the bench scripts: builds the benchmarks (Release) into build/bench.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build=$root/build/bench
build_bench() {
  "$root/scripts/deps.sh"
  cmake -S "$root" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DMERROWIN_TESTS=OFF -DMERROWIN_BENCH=ON >/dev/null
  if ! cmake --build "$bench_build" >"$bench_build.log" 2>&1; then
    cat "$bench_build.log" >&2
    exit 1
  fi
}
