#!/usr/bin/env bash
# drive-demo.sh BUILD DEMO: runs inside an X display. Starts the launcher in DEMO/install, logs in
# with the demo account during patching, lets the stand-in game run, and closes the window,
# taking screenshots on the way into DEMO/screenshots.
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
type_credentials pellwick glimmer
screenshot "$shots/1-patching.png"
press_return
wait_for_line "$GDO_ENGINE_RECORD" "demo-cookie-pellwick" 120
screenshot "$shots/2-logged-in.png"
# The game runs with the window hidden; once it ends the window comes back.
sleep $((GDO_ENGINE_RUN_MS / 1000 + 3))
wait_for_window
screenshot "$shots/3-after-the-game.png"
click_close_button
wait "$launcher" || true
echo "demo: screenshots:"
ls -1 "$shots"/*.png | sed 's/^/  /'
echo "demo: the launcher's output is in $demo/launcher.log"
