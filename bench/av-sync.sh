#!/usr/bin/env bash
# bench/av-sync.sh: how well the picture and the sound of a recording stay in step. A fixture made
# with the ffmpeg command line flashes once a second while a 1 kHz beep of 50 ms plays at the same
# instants; ffplay plays it in a window of the private test environment (whose steady test tones
# are taken out for the run), its pictures timed by the system clock (-sync ext: the test
# environment's sound devices run about 100 ppm fast, and a player that times its pictures by the
# sound lets them lag up to 40 ms and then jumps). For MINUTES (default 10) the capture engine,
# driven as the application builds it, records that window with the sound once through the
# microphone path and once through the virtual device (system sound); each time
# `ffmpeg -f x11grab -fps_mode passthrough ... -f pulse` records the same playback at the same time
# as the reference (each of its two live inputs has its own start taken off, which is put back;
# deep input queues keep its grabs on time while the other input blocks; its encoder keeps the
# grabs' own times, -enc_time_base -1, where its default of 1/30 s would stamp frame counts). Every flash and beep is
# found in each file by the file's own time stamps; a flash's pictures show by their level how long
# it had been on, so its moment is known to better than the 33 ms between grabs. Per path it prints
# our median offset (beep minus flash) minus the reference's, the spread (the largest of the
# per-minute spreads of our offsets, leaving out the few flashes that the reference saw the player
# show out of step; the spread with them is printed too) and the drift (our movement, median of the last 30 offsets
# minus that of the first 30, minus the reference's), and the resident size of the recorder after
# the first minute and at the end.
# Run from the checkout's root; it builds what it needs in BUILD_DIR (default build-bench). KEEP=DIR
# keeps the recordings and the offsets found in them there.
# The last line: av-sync: median M ms, spread S ms, drift D ms (for the worse path).
set -euo pipefail

MINUTES="${MINUTES:-10}"
X=200
Y=150
W=320
H=240

if [ "${1:-}" = "--inner" ]; then
    bench="$2"
    work="$(mktemp -d)"
    players=()
    cleanup() {
        for pid in "${players[@]}"; do kill "$pid" 2>/dev/null || true; done
        rm -rf "$work"
    }
    trap cleanup EXIT
    seconds=$((MINUTES * 60))
    # The test tones would hide the beeps: every stream that plays now is muted (on PulseAudio the
    # tones are sine modules' streams, on PipeWire client streams).
    for stream in $(pactl list short sink-inputs | cut -f1); do
        pactl set-sink-input-mute "$stream" 1
    done

    # The fixture: a flash and a 50 ms beep at every whole second. The flash lasts 0.1 s in twelve
    # frames of 1/120 s, white and then a step darker with each frame (its level tells the measurement
    # how long it had been on when a picture caught it); the beep is switched on and off sample by
    # sample.
    fixture_seconds=$((seconds + 60))
    flash=""
    for step in $(seq 0 11); do
        grey=$(printf '%02X' $((255 - 12 * step)))
        flash+="${flash:+,}drawbox=x=0:y=0:w=iw:h=ih:t=fill:color=0x${grey}${grey}${grey}:enable='eq(mod(n,120),${step})'"
    done
    ffmpeg -hide_banner -nostdin -loglevel error \
        -f lavfi -i "color=c=black:s=${W}x${H}:r=120:d=${fixture_seconds}" \
        -f lavfi -i "aevalsrc='0.25*sin(2*PI*1000*t)*lt(mod(t\\,1)\\,0.05)':s=48000:d=${fixture_seconds}" \
        -vf "$flash" -c:v mjpeg -q:v 5 -c:a pcm_s16le -y "$work/fixture.avi"

    worst=""
    worst_score=-1
    for path in mic system; do
        if [ "$path" = mic ]; then
            sink=mic_feed          # the test microphone records this sink's monitor
            source=test_mic
        else
            sink=aurwick           # the virtual device: what plays to it is the system's sound
            source=aurwick.monitor
        fi
        PULSE_SINK="$sink" SDL_AUDIODRIVER=pulseaudio ffplay -hide_banner -loglevel error -autoexit -noborder -sync ext \
            -left "$X" -top "$Y" -x "$W" -y "$H" "$work/fixture.avi" </dev/null >"$work/ffplay-$path.log" 2>&1 &
        players+=("$!")
        player=$!
        sleep 2
        ffmpeg -hide_banner -nostdin -loglevel info \
            -thread_queue_size 1024 -f x11grab -draw_mouse 0 -framerate 30 -video_size "${W}x${H}" \
            -i "${DISPLAY}+${X},${Y}" -thread_queue_size 1024 -f pulse -i "$source" \
            -fps_mode passthrough -enc_time_base:v -1 -t $((seconds + 4)) \
            -c:v libx264 -preset ultrafast -crf 28 -c:a pcm_s16le -y "$work/reference-$path.mkv" \
            >"$work/reference-$path.log" 2>&1 &
        reference=$!
        read -r _ rss_first rss_last < <("$bench" --record "$seconds" "$path" "$X" "$Y" "$W" "$H" "$work/ours-$path.mp4")
        wait "$reference" || { cat "$work/reference-$path.log" >&2; exit 1; }
        # ffplay now and then leaves a SIGTERM unanswered: it gets two seconds, then SIGKILL.
        kill "$player" 2>/dev/null || true
        for _ in $(seq 1 20); do kill -0 "$player" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$player" 2>/dev/null || true
        wait "$player" 2>/dev/null || true
        # ffmpeg takes each input's own start off its stamps: put the difference back.
        starts=($(sed -n 's/.*start: \([0-9.]*\).*/\1/p' "$work/reference-$path.log" | head -n 2))
        shift_ms=$(awk -v v="${starts[0]:-0}" -v a="${starts[1]:-0}" 'BEGIN { printf "%.3f", (a - v) * 1000 }')
        echo "$path: reference inputs start ${shift_ms} ms apart (sound after picture)"
        "$bench" --compare "$path" "$work/ours-$path.mp4" "$work/reference-$path.mkv" "$shift_ms" \
            ${KEEP:+"$KEEP/offsets-$path"} | tee "$work/figures-$path"
        if [ -n "${KEEP:-}" ]; then cp "$work/ours-$path.mp4" "$work/reference-$path.mkv" "$work/reference-$path.log" "$KEEP/"; fi
        echo "$path: memory: first minute ${rss_first} MB, last minute ${rss_last} MB"
        line="$(tail -n 1 "$work/figures-$path")"
        # The worse path: the larger share of its limits (10 ms median, 35 ms spread, 10 ms drift).
        score=$(echo "$line" | awk '{ m = $3; s = $6; d = $9; if (m < 0) m = -m; if (d < 0) d = -d;
            r = m / 10; if (s / 35 > r) r = s / 35; if (d / 10 > r) r = d / 10; print r }')
        if awk -v a="$score" -v b="$worst_score" 'BEGIN { exit !(a > b) }'; then
            worst_score="$score"
            worst="$line"
        fi
    done
    echo "av-sync: ${worst#*: }"
    exit 0
fi

root="$(pwd)"
if [ ! -f "$root/bench/av-sync.sh" ] || [ ! -x "$root/scripts/with-test-env.sh" ]; then
    echo "av-sync.sh: run it from the checkout's root" >&2
    exit 2
fi
for tool in ffmpeg ffplay pactl; do
    command -v "$tool" >/dev/null || { echo "av-sync.sh: $tool is not installed (scripts/install-deps.sh)" >&2; exit 127; }
done
build="${BUILD_DIR:-build-bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" avsync_bench >/dev/null
exec "$root/scripts/with-test-env.sh" bash "$root/bench/av-sync.sh" --inner \
    "$(cd "$build" && pwd)/tests/e2e/app/Contents/MacOS/avsync_bench"
