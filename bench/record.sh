#!/usr/bin/env bash
# bench/record.sh: records SECONDS_TO_RECORD (default 20) of a WIDTH x HEIGHT area (default
# 1920x1080) with continuous motion and the cursor drawn, H.264 at 30 frames per second, once through
# the capture engine and once with `ffmpeg -f x11grab -draw_mouse 1 -c:v libx264 -preset ultrafast`,
# on the same private X server in one run. Prints the CPU seconds per recorded second of both and the
# frames written against those expected. It runs at 3840x2160 first (on a private X server of that
# size; BIG_WIDTH, BIG_HEIGHT, BIG=0 leaves it out), then at WIDTH x HEIGHT. Run from the checkout's
# root; it builds what it needs in BUILD_DIR (default build-bench).
# The last line: record: ratio R (ours C1 cpu-s/s, ffmpeg C2 cpu-s/s, dropped D), R = C2 / C1; the
# 3840x2160 run's line comes before it as "record WxH: ratio ...".
set -euo pipefail

SECONDS_TO_RECORD="${SECONDS_TO_RECORD:-20}"
WIDTH="${WIDTH:-1920}"
HEIGHT="${HEIGHT:-1080}"
BIG_WIDTH="${BIG_WIDTH:-3840}"
BIG_HEIGHT="${BIG_HEIGHT:-2160}"
RATE=30

if [ "${1:-}" = "--inner" ]; then
    bench="$2"
    label="${3:-record}"
    work="$(mktemp -d)"
    trap 'kill "$animator" 2>/dev/null || true; rm -rf "$work"' EXIT
    # The moving picture runs through both recordings; its own CPU time is counted for neither.
    "$bench" --animate $((2 * SECONDS_TO_RECORD + 30)) &
    animator=$!
    sleep 1

    read -r ours_cpu ours_seconds ours_frames < <("$bench" --record "$SECONDS_TO_RECORD" "$WIDTH" "$HEIGHT")
    expected=$(awk -v s="$ours_seconds" -v r="$RATE" 'BEGIN { printf "%d", s * r + 0.5 }')
    echo "ours: $ours_frames frames written of $expected expected in $ours_seconds s, $ours_cpu cpu-s"

    # FFmpeg's CPU time is that of its process (user and system), as ours is.
    TIMEFORMAT='%U %S'
    { time ffmpeg -hide_banner -nostdin -loglevel error \
          -f x11grab -draw_mouse 1 -framerate "$RATE" -video_size "${WIDTH}x${HEIGHT}" -i "${DISPLAY}+0,0" \
          -t "$SECONDS_TO_RECORD" -c:v libx264 -preset ultrafast -y "$work/ffmpeg.mp4" ; } 2>"$work/time"
    read -r ff_user ff_sys < <(tail -n 1 "$work/time")
    ff_frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
        -of csv=p=0 "$work/ffmpeg.mp4")
    ff_expected=$((SECONDS_TO_RECORD * RATE))
    echo "ffmpeg: $ff_frames frames written of $ff_expected expected in $SECONDS_TO_RECORD s, $(awk -v u="$ff_user" -v s="$ff_sys" 'BEGIN { print u + s }') cpu-s"

    awk -v oc="$ours_cpu" -v os="$ours_seconds" -v fu="$ff_user" -v fs="$ff_sys" -v fsec="$SECONDS_TO_RECORD" \
        -v frames="$ours_frames" -v expected="$expected" -v label="$label" 'BEGIN {
        c1 = oc / os
        c2 = (fu + fs) / fsec
        dropped = expected - frames
        if (dropped < 0) dropped = 0
        printf "%s: ratio %.2f (ours %.3f cpu-s/s, ffmpeg %.3f cpu-s/s, dropped %d)\n", label, c2 / c1, c1, c2, dropped
    }'
    exit 0
fi

root="$(pwd)"
if [ ! -f "$root/bench/record.sh" ] || [ ! -x "$root/scripts/with-test-env.sh" ]; then
    echo "record.sh: run it from the checkout's root" >&2
    exit 2
fi
for tool in ffmpeg ffprobe; do
    command -v "$tool" >/dev/null || { echo "record.sh: $tool is not installed (scripts/install-deps.sh)" >&2; exit 127; }
done
build="${BUILD_DIR:-build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" record_bench >/dev/null
program="$(cd "$build" && pwd)/tests/e2e/app/Contents/MacOS/record_bench"
if [ "${BIG:-1}" != 0 ]; then
    echo "== ${BIG_WIDTH}x${BIG_HEIGHT}"
    WIDTH="$BIG_WIDTH" HEIGHT="$BIG_HEIGHT" VISTREL_TEST_SCREEN="${BIG_WIDTH}x${BIG_HEIGHT}x24" \
        "$root/scripts/with-test-env.sh" bash "$root/bench/record.sh" --inner "$program" \
        "record ${BIG_WIDTH}x${BIG_HEIGHT}"
fi
echo "== ${WIDTH}x${HEIGHT}"
WIDTH="$WIDTH" HEIGHT="$HEIGHT" VISTREL_TEST_SCREEN="$(( WIDTH > 1920 ? WIDTH : 1920 ))x$(( HEIGHT > 1080 ? HEIGHT : 1080 ))x24" \
    exec "$root/scripts/with-test-env.sh" bash "$root/bench/record.sh" --inner "$program"
