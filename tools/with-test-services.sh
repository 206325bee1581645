#!/usr/bin/env bash
# Runs a command with what the tests need around it: an X server (Xvfb) for the tests that
# need a real display, and a private session bus with an unlocked Secret Service.
set -euo pipefail
if [ -z "${VESK_TEST_SERVICES:-}" ]; then
    export VESK_TEST_SERVICES=1
    exec dbus-run-session -- "$0" "$@"
fi

cleanup() { kill ${pids[@]+"${pids[@]}"} 2>/dev/null || true; }
pids=()
trap cleanup EXIT

# A throwaway keyring, unlocked with a throwaway password.
export XDG_DATA_HOME="$(mktemp -d)"
export XDG_CONFIG_HOME="$(mktemp -d)"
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
if command -v gnome-keyring-daemon >/dev/null; then
    # A private runtime folder, so this run's daemon and control socket are its own.
    export XDG_RUNTIME_DIR="$(mktemp -d)"
    chmod 700 "$XDG_RUNTIME_DIR"
    printf 'vesk-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    wait_for_secrets || true
    gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
    wait_for_secrets || true
    # One write and delete, so the default collection exists before tests race to create it.
    if command -v secret-tool >/dev/null; then
        for _ in $(seq 20); do
            if printf 'warm-up' | timeout 5 secret-tool store --label='vesk warm-up' vesk warm-up >/dev/null 2>&1; then
                break
            fi
            sleep 0.2
        done
        timeout 5 secret-tool clear vesk warm-up >/dev/null 2>&1 || true
    fi
fi

if command -v Xvfb >/dev/null && [ -z "${DISPLAY:-}" ]; then
    # Xvfb picks a free display itself and writes its number to the given descriptor.
    displayfile="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        [ -s "$displayfile" ] && break
        sleep 0.05
    done
    export DISPLAY=":$(head -n1 "$displayfile")"
fi
export QTWEBENGINE_DISABLE_SANDBOX=1

"$@"
