#!/usr/bin/env bash
# demo.sh: sets everything up and runs the launcher against the bundled local dev server.
#
# Builds the dev preset, makes a demo game of three releases, serves the newest (with patches
# from both older ones) from gdo-devserver on 127.0.0.1:47443, lays an install one release old
# with the stand-in engine in build/demo/install, and starts gdo-launcher there. With a display
# the window opens for you; without one it runs under Xvfb, is driven through a queued login, and
# screenshots are written.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
scripts/setup.sh dev

build=$top/build/dev
demo=$top/build/demo
mkdir -p "$demo"
[[ -d $demo/releases/release-3 ]] || tools/demo/make-demo-releases.sh "$demo/releases" 300
tools/demo/lay-demo-server.sh "$build" "$demo/releases" "$demo/server" "https://127.0.0.1:47443/patches/"
rm -rf "$demo/install"
cp -a "$demo/releases/release-2" "$demo/install"
cp "$build/tools/engine/GDOEngine" "$demo/install/"

cat <<'ACCOUNTS'

Demo accounts (user name / password):
  pellwick / glimmer    logs in at once
  tilly    / twostep    asks for a two-step code: 424242
  queenie  / patience   waits in the login queue for three rounds
  grumble  / letmein    is refused
The stand-in game engine runs for a few seconds; set GDO_ENGINE_EXIT=1 to make it "crash".

ACCOUNTS

"$build/tools/devserver/gdo-devserver" --root "$demo/server" --port 47443 --pki "$build/devpki" \
  > "$demo/devserver.log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q listening "$demo/devserver.log" && break; sleep 0.1; done
grep -q listening "$demo/devserver.log" || { cat "$demo/devserver.log"; exit 1; }
echo "demo: dev server on https://127.0.0.1:47443 (root $demo/server)"

export GDO_ENGINE_RUN_MS=${GDO_ENGINE_RUN_MS:-4000}
export GDO_ENGINE_RECORD=$demo/engine-record.jsonl
rm -f "$GDO_ENGINE_RECORD"
if [[ -n ${DISPLAY:-} ]]; then
  echo "demo: starting the launcher in $demo/install"
  (cd "$demo/install" && "$build/src/app/gdo-launcher")
else
  echo "demo: no display; running the launcher under Xvfb and driving it with the queued account"
  # Each download waits a little, as over a real network, so the patching can be seen.
  printf '{"/patches/": {"delay_ms": 25}}\n' > "$demo/server/faults.json"
  xvfb-run -a -s "-screen 0 960x720x24" tools/demo/drive-demo.sh "$build" "$demo"
  rm -f "$demo/server/faults.json"
fi
echo "demo: the launcher has ended; stopping the dev server"
