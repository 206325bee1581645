#!/usr/bin/env bash
# Runs a command with what the tests need around it: an X server (Xvfb) with a window manager
# for the tests that need a real display, and a private session bus with an unlocked Secret Service.
# The tests get an X server of their own whatever DISPLAY the shell has, so they never click and
# type on the user's screen; VESK_TEST_DISPLAY=:N runs them on that display (and its own window
# manager) instead.
set -euo pipefail
if [ -z "${VESK_TEST_SERVICES:-}" ]; then
    export VESK_TEST_SERVICES=1
    exec dbus-run-session -- "$0" "$@"
fi

pids=()
scratch="$(mktemp -d)"
cleanup() {
    kill ${pids[@]+"${pids[@]}"} 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
    echo "with-test-services: $*" >&2
    exit 1
}

# A throwaway keyring, unlocked with a throwaway password.
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
export XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HOME/.cache}"
# Waits until the Secret Service has taken its name on the session bus.
wait_for_secrets() {
    for _ in $(seq 100); do
        if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
command -v gnome-keyring-daemon >/dev/null || fail "gnome-keyring-daemon is missing (tools/setup.sh installs it)"
command -v secret-tool >/dev/null || fail "secret-tool is missing (tools/setup.sh installs it)"
# A private runtime folder, so this run's daemon and control socket are its own.
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
printf 'vesk-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
wait_for_secrets || fail "the Secret Service did not take its name on the session bus"
gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
wait_for_secrets || fail "the Secret Service went away after it started"
# One write and delete, so the default collection exists before tests race to create it.
warmed=""
for _ in $(seq 20); do
    if printf 'warm-up' | timeout 5 secret-tool store --label='vesk warm-up' vesk warm-up >/dev/null 2>&1; then
        warmed=1
        break
    fi
    sleep 0.2
done
[ -n "$warmed" ] || fail "the keyring did not take a first item (is it unlocked?)"
timeout 5 secret-tool clear vesk warm-up >/dev/null 2>&1 || true

unset WAYLAND_DISPLAY
[ -z "${VESK_TEST_DISPLAY:-}" ] || export DISPLAY="$VESK_TEST_DISPLAY"
if [ -z "${VESK_TEST_DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null || fail "Xvfb is missing (tools/setup.sh installs it)"
    # Xvfb picks a free display itself and writes its number to the given descriptor. Without
    # -noreset it resets each time its last client leaves, and refuses connections meanwhile.
    displayfile="$scratch/display"
    : >"$displayfile"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$displayfile" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do
        [ -s "$displayfile" ] && break
        kill -0 "${pids[-1]}" 2>/dev/null || fail "Xvfb exited before it gave a display"
        sleep 0.05
    done
    number="$(head -n1 "$displayfile")"
    [ -n "$number" ] || fail "Xvfb gave no display within 10 s"
    export DISPLAY=":$number"
fi
# A click-to-focus window manager on that server, as every desktop has one: it maps, reparents,
# iconifies and focuses windows before the program sees the event. VESK_TEST_WINDOW_MANAGER=none
# leaves the bare server (for looking into a failure; CI runs everything under the manager).
if [ -z "${VESK_TEST_DISPLAY:-}" ] && [ "${VESK_TEST_WINDOW_MANAGER:-openbox}" != none ]; then
    command -v openbox >/dev/null || fail "openbox is missing (tools/setup.sh installs it)"
    command -v xprop >/dev/null || fail "xprop is missing (tools/setup.sh installs it)"
    openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
    pids+=($!)
    # Running once it has set its check window on the root window.
    for _ in $(seq 200); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        kill -0 "${pids[-1]}" 2>/dev/null || fail "openbox exited: $(cat "$scratch/openbox.log")"
        sleep 0.05
    done
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
        fail "openbox did not take the display within 10 s"
    export VESK_TEST_WINDOW_MANAGER=openbox
fi
# No QTWEBENGINE_DISABLE_SANDBOX here: run as root, the program turns the engine's sandbox off
# itself, and the end-to-end test checks that it does.

"$@"
