#!/usr/bin/env bash
# The run command: installs the dependencies, builds the program and starts it from its
# application folder. Arguments are passed on to the program.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 4)"

if [ -z "${DISPLAY:-}" ]; then
    echo "run.sh: the program is built; it needs an X11 desktop session (DISPLAY is not set) to start." >&2
    exit 1
fi
# A program of this user that already runs takes the bundles named here and this start ends.
exec "$ROOT/build/Vistrel.app/Contents/MacOS/vistrel" "$@"
