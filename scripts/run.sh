#!/usr/bin/env bash
# The run command: installs the dependencies, builds the program and starts it from its
# application folder. Arguments are passed on to the program.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 4)"

exec "$ROOT/build/Vistrel.app/Contents/MacOS/vistrel" "$@"
