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
if command -v gnome-keyring-daemon >/dev/null; then
    printf 'vesk-test' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
    gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1 || true
    # The daemon takes its bus name a moment after it returns.
    for _ in $(seq 50); do
        if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
            break
        fi
        sleep 0.1
    done
    # One write and delete, so the default collection exists before tests race to create it.
    if command -v secret-tool >/dev/null; then
        printf 'warm-up' | secret-tool store --label='vesk warm-up' vesk warm-up >/dev/null 2>&1 || true
        secret-tool clear vesk warm-up >/dev/null 2>&1 || true
    fi
fi

if command -v Xvfb >/dev/null && [ -z "${DISPLAY:-}" ]; then
    display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY="$display"
fi
export QTWEBENGINE_DISABLE_SANDBOX=1

"$@"
