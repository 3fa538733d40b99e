#!/usr/bin/env bash
# Builds build-release/ with the benchmarks of bench/ and runs each of them.
# Extra arguments go to every benchmark (for example --benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DMERROW_BUILD_BENCH=ON "${launcher[@]}"
cmake --build build-release -j"$(nproc)"

status=0
for b in $(find build-release/bench -maxdepth 3 -type f -executable -name 'bench_*' | sort); do
  echo "== $b"
  "$b" "$@" || status=1
done
exit $status
