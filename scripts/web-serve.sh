#!/usr/bin/env bash
# Builds the browser game and serves it on 127.0.0.1 (scripts/web-server.py: static files,
# compressed for the browser).
# Usage: scripts/web-serve.sh [--relay DIR] [PORT]   (8000 unless given)
# With --relay, the page plays through the local relay of `scripts/relay.sh start DIR`: the
# site's relay.json names its WebSocket listeners and holds its two keys.
set -euo pipefail
cd "$(dirname "$0")/.."
relay=""
if [ "${1:-}" = "--relay" ]; then
    relay="${2:?usage: scripts/web-serve.sh [--relay DIR] [PORT]}"
    shift 2
fi
port="${1:-8000}"
scripts/web-build.sh
site="${KESS_WEB_BUILD:-build-web}/site"
rm -f "$site/relay.json"
if [ -n "$relay" ]; then
    python3 - "$relay" "$site/relay.json" <<'PY'
import json, sys
relay, out = sys.argv[1], sys.argv[2]
env = dict(line.rstrip("\n").split("=", 1) for line in open(f"{relay}/relay.env") if "=" in line)
def key(name):
    user, password = open(env[name]).read().split("\n")[:2]
    return {"user": user, "password": password}
with open(out, "w") as file:
    json.dump({"servers": env["KESS_RELAY_WS"].split(","), "player": key("KESS_RELAY_CREDENTIALS"),
               "watcher": key("KESS_RELAY_WATCHER_CREDENTIALS")}, file, indent=2)
PY
    echo "The page plays through the relay in $relay"
fi
echo
echo "Kessomar II is served at http://127.0.0.1:$port/ (Ctrl+C stops the server)"
exec python3 scripts/web-server.py "$site" "$port"
