#!/usr/bin/env bash
# Builds Orvane and runs it, with a local directory service on 127.0.0.1:7150
# when none answers there, so that it works on one machine with nothing else.
# Extra arguments go to orvane (for example --profile DIR --start).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build"
"$here/scripts/setup.sh" "$build"

if ! curl -s -o /dev/null --max-time 2 http://127.0.0.1:7150/; then
    data="${XDG_DATA_HOME:-$HOME/.local/share}/orvane-directory"
    mkdir -p "$data"
    "$build/orvane-directory" --listen 127.0.0.1:7150 --db "$data/directory.sqlite" &
    directory=$!
    trap 'kill $directory 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        curl -s -o /dev/null --max-time 1 http://127.0.0.1:7150/ && break
        sleep 0.1
    done
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: running under a virtual X server (xvfb-run)."
    xvfb-run -a "$build/orvane" "$@"
else
    "$build/orvane" "$@"
fi
