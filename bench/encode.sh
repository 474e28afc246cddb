#!/usr/bin/env bash
# bench/encode.sh: feeds the same FRAMES (default 300) synthetic 1920x1080 BGRA frames through our
# converter (H.264 with the capture settings: libx264 ultrafast, main profile, fastdecode, constant
# bit rate at three times the default, a keyframe a second, fragmented MP4) and through the ffmpeg
# command line with the same settings, in one run.
# Run from the checkout's root; it builds what it needs in BUILD_DIR (default build-bench).
# The last line: encode: ratio R (ours F1 fps, ffmpeg F2 fps), R = F1 / F2.
set -euo pipefail

FRAMES="${FRAMES:-300}"
root="$(pwd)"
if [ ! -f "$root/bench/encode.sh" ]; then
    echo "encode.sh: run it from the checkout's root" >&2
    exit 2
fi
command -v ffmpeg >/dev/null || { echo "encode.sh: ffmpeg is not installed (scripts/install-deps.sh)" >&2; exit 127; }
build="${BUILD_DIR:-build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" encode_bench >/dev/null
bench="$(cd "$build" && pwd)/tests/sdk/proc/encode_bench"

work="$(mktemp -d "${TMPDIR:-/tmp}/encode-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# Ours: frames are drawn on the fly by the source the converter reads.
read -r ours_frames ours_seconds ours_fps bitrate < <("$bench" encode "$FRAMES" "$work/ours.mp4")
echo "ours: $ours_frames frames in $ours_seconds s ($(stat -c %s "$work/ours.mp4") bytes)"

# FFmpeg: the same frames, drawn by the same code, arrive through a pipe.
start="$(date +%s.%N)"
"$bench" raw "$FRAMES" | ffmpeg -hide_banner -nostdin -nostats -loglevel error -y \
    -f rawvideo -pix_fmt bgra -video_size 1920x1080 -framerate 30 -i - \
    -sws_flags fast_bilinear -pix_fmt yuv420p \
    -c:v libx264 -preset ultrafast -profile:v main -tune fastdecode \
    -b:v "$bitrate" -maxrate "$bitrate" -bufsize "$bitrate" -g 30 -bf 0 \
    -movflags frag_keyframe+empty_moov -frag_duration 250000 -f mp4 "$work/ffmpeg.mp4"
end="$(date +%s.%N)"
echo "ffmpeg: $FRAMES frames in $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') s ($(stat -c %s "$work/ffmpeg.mp4") bytes)"

awk -v f1="$ours_fps" -v frames="$FRAMES" -v a="$start" -v b="$end" 'BEGIN {
    f2 = frames / (b - a)
    printf "encode: ratio %.2f (ours %.1f fps, ffmpeg %.1f fps)\n", f1 / f2, f1, f2
}'
