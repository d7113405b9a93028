#!/usr/bin/env bash
# demo.sh: sets everything up and runs the launcher against the bundled local dev server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh dev
echo "demo: the launcher is built (build/dev/src/app/gdo-launcher); the dev server and the window are not built yet."
