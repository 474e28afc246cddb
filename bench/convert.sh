#!/usr/bin/env bash
# bench/convert.sh: converts the same 30 s 1920x1080 H.264 + AAC recording to the standard
# "mp4_h264_720p" preset (1280x720 at 30 fps, libx264 "fast" high profile at 4 Mbit/s, AAC 44.1 kHz
# stereo 128 kbit/s) through our conversion controller and through the ffmpeg command line with the
# same settings, in one run.
# Run from the checkout's root; it builds what it needs in BUILD_DIR (default build-bench).
# The last line: convert: ratio R (ours T1 s, ffmpeg T2 s), R = T2 / T1.
set -euo pipefail

SECONDS_OF_SOURCE="${SECONDS_OF_SOURCE:-30}"
root="$(pwd)"
if [ ! -f "$root/bench/convert.sh" ]; then
    echo "convert.sh: run it from the checkout's root" >&2
    exit 2
fi
command -v ffmpeg >/dev/null || { echo "convert.sh: ffmpeg is not installed (scripts/install-deps.sh)" >&2; exit 127; }
build="${BUILD_DIR:-build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" convert_bench >/dev/null
bench="$(cd "$build" && pwd)/tests/src/Conversion/convert_bench"
presets="$root/resources/Presets-utf8.json"

work="$(mktemp -d "${TMPDIR:-/tmp}/convert-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# The recording: a moving test picture and a tone, as a recording of the screen would hold them.
ffmpeg -hide_banner -nostdin -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=$SECONDS_OF_SOURCE" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$SECONDS_OF_SOURCE" \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 8M -c:a aac -b:a 128k -ac 2 -shortest \
    "$work/source.mp4"

ours="$("$bench" "$presets" mp4_h264_720p "$work/source.mp4" "$work/ours.mp4")"
echo "ours: $ours s ($(stat -c %s "$work/ours.mp4") bytes)"

start="$(date +%s.%N)"
ffmpeg -hide_banner -nostdin -nostats -loglevel error -y -i "$work/source.mp4" \
    -map 0:v:0 -map 0:a:0 -vf "scale=1280:720:flags=bicubic" -r 30 -pix_fmt yuv420p \
    -c:v libx264 -preset fast -profile:v high -b:v 4000000 \
    -c:a aac -ar 44100 -ac 2 -b:a 128000 -f mp4 "$work/ffmpeg.mp4"
end="$(date +%s.%N)"
theirs="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
echo "ffmpeg: $theirs s ($(stat -c %s "$work/ffmpeg.mp4") bytes)"

awk -v t1="$ours" -v t2="$theirs" 'BEGIN { printf "convert: ratio %.2f (ours %.3f s, ffmpeg %.3f s)\n", t2 / t1, t1, t2 }'
