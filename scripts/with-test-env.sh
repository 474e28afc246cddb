#!/usr/bin/env bash
# with-test-env.sh <command...>
#
# Runs <command> inside a private test environment and returns its exit code:
#   - Xvfb on a free display (1920x1080x24, -noreset, MIT-SHM/RANDR/XFIXES/XInput/Composite/XTEST/X-Resource),
#     xcompmgr as the compositor and trayer as the system tray;
#   - a sound server on a private unix socket with its own runtime dir and HOME:
#       sinks   speakers ("Speakers", the default), aurwick ("Tolbek Aurwick"), soundflower ("Soundflower (2ch)")
#       source  test_mic ("Test Microphone", a 440 Hz sine, the default source; it is the monitor of
#               the sink mic_feed ("Microphone Feed"), where the tone plays, remapped to one channel)
#       a 1000 Hz sine stream played to the default sink (it follows a change of the default sink).
#     VISTREL_SOUND_SERVER picks it: pulseaudio (the default), or pipewire, which runs pipewire,
#     wireplumber and pipewire-pulse with a private D-Bus session of their own and answers on the same
#     socket; its devices run at 48000 Hz float, the graph at 1024 frames a cycle at least, and the two
#     tones are client streams.
# The command gets DISPLAY, PULSE_SERVER, XDG_RUNTIME_DIR, PULSE_CLIENTCONFIG, VISTREL_TEST_ENV=1,
# PHONON_BACKEND=phonon_vlc, QT_QPA_PLATFORM unset (real xcb), a private HOME and XDG_CONFIG/DATA/CACHE_HOME,
# and a session-bus address that leads nowhere (no D-Bus daemon gets autolaunched).
# Everything started here is stopped on exit, on INT/TERM/HUP and when the command fails. Several runs
# may go on at once: each picks its own display and temp dir.
#
# VISTREL_TEST_ENV_VERBOSE=1 prints the servers' logs when the run ends (=failure: only when the
# command failed, the last 200 lines of each). VISTREL_TEST_SCREEN=WxHxD
# gives the X server another screen (benchmarks at other sizes; the tests expect the default).
# VISTREL_WINDOW_MANAGER=openbox starts openbox on the display, so windows get title bars and real focus
# (the tests run without a window manager unless they ask for one).
set -uo pipefail

if [ "$#" -eq 0 ]; then
    echo "usage: $0 <command...>" >&2
    exit 2
fi

log() { echo "with-test-env: $*" >&2; }

SOUND_SERVER="${VISTREL_SOUND_SERVER:-pulseaudio}"
case "$SOUND_SERVER" in
    pulseaudio) SOUND_TOOLS=(pulseaudio) ;;
    pipewire) SOUND_TOOLS=(pipewire wireplumber pipewire-pulse pw-metadata dbus-daemon sox pacat) ;;
    *)
        log "unknown VISTREL_SOUND_SERVER '$SOUND_SERVER' (pulseaudio or pipewire)"
        exit 2
        ;;
esac

for tool in Xvfb xdpyinfo xcompmgr trayer xwininfo pactl parec "${SOUND_TOOLS[@]}"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        log "'$tool' is not installed (run scripts/install-deps.sh)"
        exit 127
    fi
done

# Each part of the environment gets up to thirty seconds (tries of a tenth of a second) to answer:
# on a busy machine, with several environments starting at once, five were not always enough.
START_TRIES=300

ENV_DIR="$(mktemp -d "${TMPDIR:-/tmp}/vistrel-env.XXXXXX")" || { log "cannot create a temp dir"; exit 1; }
PIDS=()          # process-group leaders we started, stopped in reverse order
CMD_PID=""
CLEANED=0

# Stops process groups: TERM to all of them, up to three seconds' grace, then KILL to what is left.
stop_groups() {
    local pid i alive
    for pid in "$@"; do
        kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null
    done
    for i in $(seq 1 30); do
        alive=0
        for pid in "$@"; do
            if kill -0 -- "-$pid" 2>/dev/null; then alive=1; break; fi
        done
        [ "$alive" = 0 ] && return 0
        sleep 0.1
    done
    for pid in "$@"; do
        kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null
    done
    return 0
}

cleanup() {
    [ "$CLEANED" = 1 ] && return
    CLEANED=1
    trap '' INT TERM HUP
    # The command first, so that it never sees the servers go away under it.
    if [ -n "$CMD_PID" ]; then
        stop_groups "$CMD_PID"
    fi
    if [ "${#PIDS[@]}" -gt 0 ]; then
        stop_groups "${PIDS[@]}"
    fi
    wait 2>/dev/null
    if [ "${VISTREL_TEST_ENV_VERBOSE:-0}" = 1 ]; then
        for f in "$ENV_DIR"/*.log; do
            [ -s "$f" ] && { echo "---- $f" >&2; cat "$f" >&2; }
        done
    elif [ "${VISTREL_TEST_ENV_VERBOSE:-0}" = failure ] && [ "${status:-0}" != 0 ]; then
        for f in "$ENV_DIR"/*.log; do
            [ -s "$f" ] && { echo "---- $f" >&2; tail -n 200 "$f" >&2; }
        done
    fi
    rm -rf "$ENV_DIR"
}

on_signal() {
    local sig="$1" code="$2"
    log "received SIG$sig, stopping the environment"
    cleanup
    trap - "$sig"
    exit "$code"
}

trap cleanup EXIT
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM
trap 'on_signal HUP 129' HUP

fail() {
    log "$*"
    for f in "$ENV_DIR"/*.log; do
        [ -s "$f" ] && { echo "---- $(basename "$f")" >&2; tail -n 20 "$f" >&2; }
    done
    exit 1
}

# Starts "$@" as the leader of a new session/process group, in the background; sets STARTED_PID.
start_group() {
    local logfile="$1"
    shift
    setsid "$@" </dev/null >>"$logfile" 2>&1 &
    STARTED_PID=$!
    PIDS+=("$STARTED_PID")
}

# ---------------------------------------------------------------- X server
start_xvfb() {
    local base=$(( (RANDOM % 400) + 100 )) attempt n i
    for attempt in $(seq 0 39); do
        n=$(( base + attempt * 7 ))
        if [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; then
            continue
        fi
        : >"$ENV_DIR/displayfd"
        setsid Xvfb ":$n" -noreset -nolisten tcp -screen 0 "${VISTREL_TEST_SCREEN:-1920x1080x24}" \
            +extension MIT-SHM +extension RANDR +extension XFIXES +extension XInputExtension \
            +extension COMPOSITE +extension XTEST +extension X-Resource \
            -displayfd 9 9>"$ENV_DIR/displayfd" </dev/null >>"$ENV_DIR/xvfb.log" 2>&1 &
        local pid=$!
        PIDS+=("$pid")
        for i in $(seq 1 "$START_TRIES"); do
            if [ -s "$ENV_DIR/displayfd" ]; then
                DISPLAY_NUM="$n"
                return 0
            fi
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        # It died (display taken by a concurrent run) or never got ready: try the next number.
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        unset 'PIDS[-1]'
    done
    return 1
}

start_xvfb || fail "Xvfb did not start on any free display"
export DISPLAY=":$DISPLAY_NUM"

ok=0
for i in $(seq 1 "$START_TRIES"); do
    if xdpyinfo >/dev/null 2>&1; then ok=1; break; fi
    sleep 0.1
done
[ "$ok" = 1 ] || fail "X server $DISPLAY does not answer"

start_group "$ENV_DIR/xcompmgr.log" xcompmgr
if [ "${VISTREL_WINDOW_MANAGER:-}" = openbox ]; then
    command -v openbox >/dev/null 2>&1 || fail "'openbox' is not installed (run scripts/install-deps.sh)"
    start_group "$ENV_DIR/openbox.log" openbox --sm-disable
    ok=0
    for i in $(seq 1 "$START_TRIES"); do
        if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then ok=1; break; fi
        sleep 0.1
    done
    [ "$ok" = 1 ] || fail "openbox did not come up on $DISPLAY"
elif [ -n "${VISTREL_WINDOW_MANAGER:-}" ]; then
    fail "unknown VISTREL_WINDOW_MANAGER '${VISTREL_WINDOW_MANAGER}' (only openbox is known)"
fi
start_group "$ENV_DIR/trayer.log" trayer --edge top --align right --widthtype request --height 24 \
    --SetDockType true --SetPartialStrut true --transparent false --expand true

# ---------------------------------------------------------------- sound server
PA_DIR="$ENV_DIR/pulse"
mkdir -p "$PA_DIR" "$ENV_DIR/home" "$ENV_DIR/runtime" "$ENV_DIR/config" "$ENV_DIR/state"
chmod 700 "$ENV_DIR/runtime" "$PA_DIR"
PA_SOCKET="$PA_DIR/native"

cat >"$PA_DIR/client.conf" <<EOF
autospawn = no
default-server = unix:$PA_SOCKET
EOF

export XDG_RUNTIME_DIR="$ENV_DIR/runtime"
export PULSE_SERVER="unix:$PA_SOCKET"
export PULSE_CLIENTCONFIG="$PA_DIR/client.conf"
export PULSE_RUNTIME_PATH="$PA_DIR"
export PULSE_STATE_PATH="$ENV_DIR/state"

# No D-Bus for anyone in here: a session bus lookup fails at once instead of autolaunching a daemon.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$ENV_DIR/no-session-bus"

# Waits for the server started as $1 to answer on the socket.
wait_for_sound_server() {
    local pid="$1" name="$2" i
    for i in $(seq 1 "$START_TRIES"); do
        kill -0 "$pid" 2>/dev/null || fail "$name exited during start"
        if [ -S "$PA_SOCKET" ] && pactl info >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    fail "$name at $PULSE_SERVER does not answer"
}

# A server may take a new default a moment after it acknowledged it: waits until it reports it.
wait_for_default() {
    local kind="$1" name="$2" i
    for i in $(seq 1 "$START_TRIES"); do
        pactl info 2>/dev/null | grep -q "^Default $kind: $name\$" && return 0
        sleep 0.1
    done
    fail "the sound server did not take '$name' as the default ${kind,,}"
}

start_pulseaudio() {
    cat >"$PA_DIR/default.pa" <<EOF
load-module module-native-protocol-unix socket=$PA_SOCKET auth-anonymous=1 auth-cookie-enabled=0
load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers
load-module module-null-sink sink_name=aurwick sink_properties='device.description="Tolbek Aurwick"'
load-module module-null-sink sink_name=soundflower sink_properties='device.description="Soundflower (2ch)"'
load-module module-null-sink sink_name=mic_feed sink_properties='device.description="Microphone Feed"'
load-module module-sine sink=mic_feed frequency=440
load-module module-remap-source source_name=test_mic master=mic_feed.monitor channels=1 source_properties='device.description="Test Microphone"'
set-default-sink speakers
set-default-source test_mic
load-module module-sine frequency=1000
EOF
    HOME="$ENV_DIR/home" XDG_CONFIG_HOME="$ENV_DIR/config" \
        start_group "$ENV_DIR/pulseaudio.log" pulseaudio --daemonize=no -n -F "$PA_DIR/default.pa" \
        --exit-idle-time=-1 --use-pid-file=no --system=no --disallow-exit=yes --disallow-module-loading=no \
        --log-target=stderr --log-level=notice
    wait_for_sound_server "$STARTED_PID" pulseaudio
}

# A steady sine as a client stream (pipewire-pulse has no sine module): $1 the frequency, $2 the
# sink (empty: the default sink, followed when the default changes).
play_tone() {
    local freq="$1" sink="$2"
    local device=()
    [ -n "$sink" ] && device=(--device="$sink")
    start_group "$ENV_DIR/tone-$freq.log" bash -c \
        'sox -q -n -t raw -r 48000 -e floating-point -b 32 -c 1 - synth 86400 sine "$1" vol 0.1 |
            pacat --playback --raw --format=float32le --rate=48000 --channels=1 --latency-msec=100 \
                --client-name=vistrel-test-env --stream-name="tone $1" "${@:2}"' \
        tone "$freq" "${device[@]}"
}

start_pipewire() {
    local bus="$ENV_DIR/pipewire-bus" i module
    # WirePlumber needs a session bus: a private one for the three servers only.
    start_group "$ENV_DIR/dbus.log" dbus-daemon --session --nofork --nopidfile --address="unix:path=$bus"
    for i in $(seq 1 "$START_TRIES"); do
        [ -S "$bus" ] && break
        sleep 0.1
    done
    [ -S "$bus" ] || fail "the sound server's D-Bus session did not start"
    # The graph runs in cycles as short as the shortest latency a stream asks for, 5 ms for the 10 ms
    # readers. A cycle in which a server thread wakes up late loses that cycle's sound (a gap of
    # silence in the tones, which adds zero crossings), and a loaded or virtual machine wakes them up
    # late often enough. 1024 frames (21 ms) a cycle, the usual desktop quantum, leaves room for that.
    mkdir -p "$ENV_DIR/config/pipewire/pipewire.conf.d"
    cat >"$ENV_DIR/config/pipewire/pipewire.conf.d/test-env.conf" <<EOF
context.properties = {
    default.clock.min-quantum = 1024
}
EOF
    local envs=(env HOME="$ENV_DIR/home" XDG_CONFIG_HOME="$ENV_DIR/config" XDG_STATE_HOME="$ENV_DIR/state"
        DBUS_SESSION_BUS_ADDRESS="unix:path=$bus")
    start_group "$ENV_DIR/pipewire.log" "${envs[@]}" pipewire
    local pw_pid="$STARTED_PID"
    for i in $(seq 1 "$START_TRIES"); do
        kill -0 "$pw_pid" 2>/dev/null || fail "pipewire exited during start"
        [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break
        sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] || fail "pipewire does not answer"
    for i in $(seq 1 "$START_TRIES"); do
        timeout 2 pw-metadata -n settings 0 clock.min-quantum 2>/dev/null | grep -q "value:'1024'" && break
        [ "$i" = "$START_TRIES" ] && fail "pipewire did not take the cycle length of $ENV_DIR/config/pipewire/pipewire.conf.d"
        sleep 0.1
    done
    start_group "$ENV_DIR/wireplumber.log" "${envs[@]}" wireplumber
    # pipewire-pulse listens on "native" in PULSE_RUNTIME_PATH: the socket the daemon would use.
    start_group "$ENV_DIR/pipewire-pulse.log" "${envs[@]}" pipewire-pulse
    wait_for_sound_server "$STARTED_PID" pipewire-pulse
    # The inner quotes keep a description with spaces whole.
    for module in "sink_name=speakers sink_properties=device.description=Speakers" \
        "sink_name=aurwick sink_properties='device.description=\"Tolbek Aurwick\"'" \
        "sink_name=soundflower sink_properties='device.description=\"Soundflower (2ch)\"'" \
        "sink_name=mic_feed sink_properties='device.description=\"Microphone Feed\"'"; do
        # shellcheck disable=SC2086  # name=value words, split on purpose
        pactl load-module module-null-sink $module >/dev/null || fail "pipewire-pulse refused a null sink ($module)"
    done
    pactl load-module module-remap-source source_name=test_mic master=mic_feed.monitor channels=1 \
        "source_properties='device.description=\"Test Microphone\"'" >/dev/null \
        || fail "pipewire-pulse refused the source test_mic"
    pactl set-default-sink speakers && pactl set-default-source test_mic || fail "pipewire-pulse refused the defaults"
    wait_for_default Sink speakers
    wait_for_default Source test_mic
    play_tone 440 mic_feed
    play_tone 1000 ""
}

case "$SOUND_SERVER" in
    pulseaudio) start_pulseaudio ;;
    pipewire) start_pipewire ;;
esac
wait_for_default Sink speakers
wait_for_default Source test_mic

# A null sink renders in blocks as long as the latency its streams ask for, two seconds while only
# the sine players feed it, and a stream that attaches later waits out the block already scheduled.
# One low-latency reader per device keeps every device delivering at once, as hardware does. PipeWire
# moves a reader of the default device along when the default changes, unless it asks to stay.
KEEP_DEVICES=(speakers.monitor aurwick.monitor soundflower.monitor test_mic)
for dev in "${KEEP_DEVICES[@]}"; do
    start_group /dev/null parec --device="$dev" --latency-msec=10 --raw \
        --client-name=vistrel-test-env --stream-name="keep-alive $dev" --property=node.dont-reconnect=true
done

# The tray: trayer's window is named "panel".
ok=0
for i in $(seq 1 "$START_TRIES"); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"panel"'; then ok=1; break; fi
    sleep 0.1
done
[ "$ok" = 1 ] || fail "trayer did not come up on $DISPLAY"

# Every device delivers before the command starts (the first long block has to run out once).
for dev in "${KEEP_DEVICES[@]}"; do
    bytes="$(timeout 30 parec --device="$dev" --latency-msec=10 --raw --client-name=vistrel-test-env 2>/dev/null \
        | head -c 64 | wc -c)"
    [ "$bytes" -ge 64 ] || fail "sound device $dev delivers nothing"
done

# ---------------------------------------------------------------- the command
unset QT_QPA_PLATFORM
export VISTREL_TEST_ENV=1
export PHONON_BACKEND=phonon_vlc
unset XAUTHORITY
# Settings, caches and data the command writes stay in the private dir too.
mkdir -p "$ENV_DIR/data" "$ENV_DIR/cache"
export HOME="$ENV_DIR/home" XDG_CONFIG_HOME="$ENV_DIR/config" XDG_DATA_HOME="$ENV_DIR/data" \
    XDG_CACHE_HOME="$ENV_DIR/cache"

# The command runs in a process group of its own so that everything it starts can be stopped; a
# background job would get /dev/null as stdin, so hand it ours explicitly.
if [ -e /dev/fd/0 ]; then exec 3<&0; else exec 3</dev/null; fi
setsid "$@" <&3 3<&- &
CMD_PID=$!
exec 3<&-
wait "$CMD_PID"
status=$?
# The command ended; cleanup stops whatever it left behind in its group.
exit "$status"
