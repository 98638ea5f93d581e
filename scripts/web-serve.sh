#!/usr/bin/env bash
# Builds the browser game and serves it on 127.0.0.1 (scripts/web-server.py: static files,
# compressed for the browser).
# Usage: scripts/web-serve.sh [PORT]   (8000 unless given)
set -euo pipefail
cd "$(dirname "$0")/.."
port="${1:-8000}"
scripts/web-build.sh
site="${KESS_WEB_BUILD:-build-web}/site"
echo
echo "Kessomar II is served at http://127.0.0.1:$port/ (Ctrl+C stops the server)"
exec python3 scripts/web-server.py "$site" "$port"
