#!/bin/bash
# Fuzzes what the converter bridge reads from its helper process (keyed-archive decoder, pid
# handshake and frame reader) with libFuzzer for FUZZ_SECONDS (default 60) seconds.
# Built with clang here, apart from the normal build. Last line:
#   fuzz-bridge: <N> execs, <C> crashes
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${FUZZ_BRIDGE_DIR:-${TMPDIR:-/tmp}/fuzz-bridge}"
seconds="${FUZZ_SECONDS:-60}"
cxx="${CLANGXX:-clang++}"

mkdir -p "$out/corpus" "$out/artifacts"
rm -f "$out/artifacts"/*

sources=(
    "$root/src/Platforms/MacOS/Converter/KeyedArchive.cpp"
    "$root/src/Platforms/MacOS/Converter/DataTransferUtils.cpp"
    "$root/host/posix/Process.cpp"
)
flags=(-std=c++17 -g -O1 -fno-omit-frame-pointer -I"$root" -I"$root/src" $(pkg-config --cflags libplist-2.0))
libs=($(pkg-config --libs libplist-2.0) -lpthread)

"$cxx" "${flags[@]}" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    "$root/tests/fuzz/BridgeDecoderFuzz.cpp" "${sources[@]}" "${libs[@]}" -o "$out/bridge-fuzz"
"$cxx" "${flags[@]}" "$root/tests/fuzz/MakeBridgeSeeds.cpp" "$root/src/Platforms/MacOS/Converter/KeyedArchive.cpp" \
    "${libs[@]}" -o "$out/make-seeds"
"$out/make-seeds" "$out/corpus"

status=0
"$out/bridge-fuzz" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus" >"$out/fuzz.log" 2>&1 || status=$?

execs="$(awk '/stat::number_of_executed_units/ {n=$2} END {print n+0}' "$out/fuzz.log")"
crashes="$(find "$out/artifacts" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)"
if [ "$status" -ne 0 ] && [ "$crashes" -eq 0 ]; then
    tail -20 "$out/fuzz.log" >&2
    crashes=1
fi
[ "$crashes" -eq 0 ] || { echo "fuzzer log: $out/fuzz.log, inputs: $out/artifacts" >&2; tail -40 "$out/fuzz.log" >&2; }
echo "fuzz-bridge: $execs execs, $crashes crashes"
[ "$crashes" -eq 0 ]
