#!/usr/bin/env bash
# test.sh: sets everything up and runs the whole test suite (the release preset's shipped programs
# built and packaged among it), then the Windows build's tests under wine64, the unit suite again
# under the sanitizers, the formatting check, and every fuzz target for a bounded time
# (GDO_FUZZ_SECONDS each, default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
# Most tests wait on servers, windows and child processes more than they compute: two per
# processor keep the processors busy.
jobs=$((2 * $(nproc)))
((jobs >= 4)) || jobs=4
((jobs <= 16)) || jobs=16
scripts/setup.sh dev
scripts/check-platform-layer.sh
scripts/check-format.sh
# The sanitizer build runs beside the suite on the processor time its tests leave (nice 19), in a
# process group of its own (job control on while it starts), ended with this script. A session of
# its own would not do: the scheduler would share the processors between the sessions equally.
mkdir -p build
set -m
nice -n 19 scripts/setup.sh asan-fuzz > build/setup-asan-fuzz.log 2>&1 < /dev/null &
sanitizer_build=$!
set +m
trap 'kill -- -$sanitizer_build 2>/dev/null || true' EXIT
# The suite includes the packaging test, which builds the release preset's shipped programs from a
# clean tree as a studio does (at -O3, warnings as errors) and packages them.
ctest --preset dev -j "$jobs"
# The Windows tests time their messages under wine: they run with nothing beside them.
if ! wait "$sanitizer_build"; then
  tail -n 60 build/setup-asan-fuzz.log
  echo "test: the asan-fuzz build failed (log in build/setup-asan-fuzz.log)"
  exit 1
fi

# The Windows build of the platform layer, the channel and the state machine, tested under wine64.
# Wine makes its prefix at the first start: once here, before the tests start it side by side.
if [[ -x /usr/lib/wine/wine64 ]]; then
  WINEDEBUG=-all /usr/lib/wine/wine64 wineboot --init 2>/dev/null
  scripts/setup.sh windows
  ctest --preset windows
else
  echo "test: wine64 is missing: the Windows tests are skipped"
fi

# AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer. Left out: the window's tests
# (Qt WebEngine runs Chromium, which cannot run under AddressSanitizer) and the memory soak,
# whose resident-size check cannot tell growth from the sanitizer's quarantine of freed memory.
# The same build holds the fuzz targets, which run after the suite.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan-fuzz -j "$jobs" -LE 'gui|slow'

fuzz/run-all.sh build/fuzz "${GDO_FUZZ_SECONDS:-30}"
