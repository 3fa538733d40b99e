#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests.
#   scripts/test.sh             build/ (RelWithDebInfo, ASan + UBSan), every test but the real-time ones
#   scripts/test.sh --realtime  build-release/ (Release), only the real-time tests
#   scripts/test.sh --tsan [label]  build-tsan/ (ThreadSanitizer), the tests of one label (deck by default)
#                               but the real-time ones;
#                               run by hand, not by CI
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

if [ "${1:-}" = "--realtime" ]; then
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
  cmake --build build-release -j"$jobs"
  cd build-release
  exec ctest --output-on-failure -L realtime
fi

if [ "${1:-}" = "--tsan" ]; then
  label="${2:-deck}"
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERROW_TSAN=ON "${launcher[@]}"
  cmake --build build-tsan -j"$jobs"
  suppressions="$(pwd)/scripts/tsan.supp"
  cd build-tsan
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions}"
  # The real-time cases judge speed, which ThreadSanitizer's slowdown takes
  # away: they run in the Release build only.
  exec ctest --output-on-failure -L "$label" -LE realtime -j"$jobs"
fi

# The GUI layer's folders include only downward: a climbing include fails
# here, before the build, with its file and line.
python3 scripts/includeorder.py

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMERROW_SANITIZE=ON "${launcher[@]}"
cmake --build build -j"$jobs"
cd build
# LeakSanitizer's walk of the main thread's dynamic TLS crashes on a stale
# block ("Tracer caught signal 11") when the GUI tests exit on a loaded
# machine; not following __tls_get_addr keeps the leak check and skips that walk.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The capture tests write media files; a failure for want of room (a
# temporary folder or a settings file that cannot be made) is told apart
# by the space left before and after.
df -h . "${TMPDIR:-/tmp}"
status=0
ctest --output-on-failure -LE realtime -j"$jobs" || status=$?
if [ "$status" -ne 0 ]; then
  df -h . "${TMPDIR:-/tmp}"
fi
exit "$status"
