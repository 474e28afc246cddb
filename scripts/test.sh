#!/usr/bin/env bash
# The test command: installs the dependencies, builds the program and its tests twice (build/ as
# RelWithDebInfo with everything; build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer,
# without the widgets), then runs both test suites inside one private test environment
# (scripts/with-test-env.sh), then the sound and end-to-end tests of build/ a second time on PipeWire
# (VISTREL_SOUND_SERVER=pipewire). Exits non-zero when anything failed; the summary of the PipeWire
# pass comes last.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
JOBS="$(nproc 2>/dev/null || echo 4)"

if [ "${1:-}" = "--inside-env" ]; then
    # Run by with-test-env.sh below: both suites, the sanitizer one first.
    set +e
    export ASAN_OPTIONS="detect_leaks=0:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    echo "==> tests with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)"
    ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 300
    asan_status=$?
    unset ASAN_OPTIONS UBSAN_OPTIONS
    # The second suite starts from the environment's own defaults, whatever the first one left.
    pactl set-default-sink speakers && pactl set-default-source test_mic
    echo "==> tests (build)"
    ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300
    status=$?
    if [ "$asan_status" -ne 0 ] && [ "$status" -eq 0 ]; then
        status=$asan_status
    fi
    exit "$status"
fi

if [ "${1:-}" = "--inside-pipewire" ]; then
    echo "==> sound and end-to-end tests on PipeWire (build)"
    exec ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300 -L '^(pulse|e2e)$'
fi

echo "==> dependencies"
bash scripts/install-deps.sh

echo "==> build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"

echo "==> build-asan (AddressSanitizer, UndefinedBehaviorSanitizer, no widgets)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_SANITIZE=ON -DVISTREL_WITH_GUI=OFF
cmake --build build-asan -j "$JOBS"

set +e
# When a suite fails, the servers' logs follow its output.
VISTREL_TEST_ENV_VERBOSE=failure bash scripts/with-test-env.sh bash "$ROOT/scripts/test.sh" --inside-env
status=$?
VISTREL_TEST_ENV_VERBOSE=failure VISTREL_SOUND_SERVER=pipewire \
    bash scripts/with-test-env.sh bash "$ROOT/scripts/test.sh" --inside-pipewire
pipewire_status=$?
[ "$status" -ne 0 ] && exit "$status"
exit "$pipewire_status"
