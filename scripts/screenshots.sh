#!/usr/bin/env bash
# screenshots.sh [scene...]
#
# Builds the screenshot runner and runs it in the test environment: every registered scene (or the
# ones named) is shown and saved as build/screenshots/<scene>.png. `--list` names the scenes.
# Not part of the test command.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${VISTREL_BUILD_DIR:-$ROOT/build}"

if [ ! -f "$BUILD/build.ninja" ] && [ ! -f "$BUILD/Makefile" ]; then
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$BUILD" -j "${VISTREL_BUILD_JOBS:-8}" --target vistrel_screenshots

RUNNER="$BUILD/tests/screenshots/vistrel_screenshots"
if [ "${1:-}" = "--list" ]; then
    exec "$RUNNER" --list
fi
mkdir -p "$BUILD/screenshots"
"$ROOT/scripts/with-test-env.sh" "$RUNNER" --out "$BUILD/screenshots" "$@"
echo "screenshots in $BUILD/screenshots"
