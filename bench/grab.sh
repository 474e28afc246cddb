#!/usr/bin/env bash
# bench/grab.sh: grabs a 1920x1080 area FRAMES times (default 300) through the display capture source
# and through `ffmpeg -f x11grab` on the same private X server, in one run, both as fast as they go.
# Run from the checkout's root; it builds what it needs in BUILD_DIR (default build-bench).
# The last line: grab: ratio R (ours F1 fps, ffmpeg F2 fps), R = F1 / F2.
set -euo pipefail

FRAMES="${FRAMES:-300}"

if [ "${1:-}" = "--inner" ]; then
    bench="$2"
    # Ours: the display source with a frame rate it never reaches, so it never sleeps.
    read -r ours_frames ours_seconds ours_fps < <("$bench" "$FRAMES")
    echo "ours: $ours_frames frames in $ours_seconds s"
    # FFmpeg: the same area of the same display, no pointer drawn (the source draws none either), a
    # frame rate far above what it reaches, frames thrown away after decoding. Prints its seconds.
    ffmpeg_seconds() {
        local log rtime
        log="$(mktemp)"
        ffmpeg -hide_banner -nostdin -nostats -benchmark \
            -f x11grab -draw_mouse 0 -framerate 100000 -video_size 1920x1080 -i "${DISPLAY}+0,0" \
            "$@" -frames:v "$FRAMES" -f null - >"$log" 2>&1 || { cat "$log" >&2; rm -f "$log"; return 1; }
        rtime="$(sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' "$log" | tail -n 1)"
        rm -f "$log"
        [ -n "$rtime" ] || { echo "grab.sh: no timing from ffmpeg" >&2; return 1; }
        echo "$rtime"
    }
    # For reference: ffmpeg handing out opaque BGRA pictures as the source does (its own frames are
    # the shared segment itself, without an alpha byte).
    opaque="$(ffmpeg_seconds -vf format=bgra)"
    echo "ffmpeg with opaque BGRA output: $FRAMES frames in $opaque s"
    rtime="$(ffmpeg_seconds)"
    echo "ffmpeg: $FRAMES frames in $rtime s"
    awk -v f1="$ours_fps" -v frames="$FRAMES" -v t="$rtime" 'BEGIN {
        f2 = frames / t
        printf "grab: ratio %.2f (ours %.1f fps, ffmpeg %.1f fps)\n", f1 / f2, f1, f2
    }'
    exit 0
fi

root="$(pwd)"
if [ ! -f "$root/bench/grab.sh" ] || [ ! -x "$root/scripts/with-test-env.sh" ]; then
    echo "grab.sh: run it from the checkout's root" >&2
    exit 2
fi
command -v ffmpeg >/dev/null || { echo "grab.sh: ffmpeg is not installed (scripts/install-deps.sh)" >&2; exit 127; }
build="${BUILD_DIR:-build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" grab_bench >/dev/null
exec "$root/scripts/with-test-env.sh" bash "$root/bench/grab.sh" --inner \
    "$(cd "$build" && pwd)/tests/src/Platforms/MacOS/CaptureSource/grab_bench"
