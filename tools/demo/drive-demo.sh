#!/usr/bin/env bash
# drive-demo.sh BUILD DEMO: runs inside an X display. Starts the launcher in DEMO/install, types
# the queued demo account's credentials during patching, lets the stand-in game run, and closes
# the window, taking screenshots on the way into DEMO/screenshots.
set -euo pipefail
build=$1 demo=$2
source "$(dirname "$0")/window-driver.sh"
shots=$demo/screenshots
mkdir -p "$shots"
rm -f "$shots"/*.png

(cd "$demo/install" && exec "$build/src/app/gdo-launcher") > "$demo/launcher.log" 2>&1 &
launcher=$!
wait_for_window
wait_for_line "$demo/launcher.log" "Updating file" 30
sleep 1
# Credentials typed during patching wait for the patch run to end; this account then spends a
# few seconds in the login queue.
type_credentials queenie patience
screenshot "$shots/1-patching.png"
press_return
wait_for_line "$demo/launcher.log" "Updating file \([0-9]*\) of \1," 120
sleep 3
screenshot "$shots/2-logged-in-queued.png"
wait_for_line "$GDO_ENGINE_RECORD" "demo-cookie-queenie" 60
# The game runs with the window hidden; once it ends the window comes back.
sleep $((GDO_ENGINE_RUN_MS / 1000 + 3))
wait_for_window
screenshot "$shots/3-after-the-game.png"
click_close_button
wait "$launcher" || true
echo "demo: screenshots:"
ls -1 "$shots"/*.png | sed 's/^/  /'
echo "demo: the launcher's output is in $demo/launcher.log"
