#!/usr/bin/env bash
# e2e.sh BUILD SOURCE SCENARIO ARTIFACTS HELD_EXIT
# One end-to-end scenario of the real two-process program, run inside an X display with a window
# manager of its own (openbox, which gives new windows the keyboard as a desktop does): the window is
# driven with xdotool as a person would, against gdo-devserver on the dev build's built-in address
# (127.0.0.1:47443) with the mirror served by nginx. Screenshots go to ARTIFACTS. HELD_EXIT is
# preloaded into the GUI process: it holds the exit back after the window closed, so that a
# launcher that took a closed window for a crash would be seen doing so.
set -euo pipefail
build=$1 source=$2 scenario=$3 artifacts=$4 held_exit=$5
source "$source/tools/demo/window-driver.sh"

work=$(mktemp -d /tmp/gdo-e2e-XXXXXX)
chmod 755 "$work"
mkdir -p "$artifacts"
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -f $work/nginx.pid ]] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  if ((status != 0)); then
    echo "--- launcher output"; cat "$work/launcher.log" 2>/dev/null | grep -v -E '^\s*\*|^$' || true
    screenshot "$artifacts/$scenario-failure.png" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "e2e $scenario: $*" >&2; exit 1; }

# --- the desktop ------------------------------------------------------------------------------

# Read whole, not piped into grep -q: under pipefail a reader that stops early can fail the check.
wm_ready() {
  local root
  root=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) && [[ $root == *'window id'* ]]
}
start_openbox() {
  openbox --sm-disable >> "$work/openbox.log" 2>&1 &
  openbox_pid=$!
  pids+=("$openbox_pid")
}
# On a loaded machine openbox has been seen not to come up: one that gave up is started again.
start_openbox
for _ in $(seq 600); do
  wm_ready && break
  kill -0 "$openbox_pid" 2>/dev/null || start_openbox
  sleep 0.1
done
wm_ready || fail "openbox did not start: $(tail -n 5 "$work/openbox.log" | tr '\n' ' ')"

# The default browser is a stand-in that notes what it opens.
mkdir -p "$work/browser"
printf '#!/bin/sh\necho "$@" >> %s/opened\n' "$work/browser" > "$work/browser/xdg-open"
chmod +x "$work/browser/xdg-open"
export PATH=$work/browser:$PATH
browser_opened() { [[ -s $work/browser/opened ]]; }

# --- the game's releases and the servers -------------------------------------------------------

releases=$build/e2e-releases
[[ -d $releases/release-3 ]] || "$source/tools/demo/make-demo-releases.sh" "$releases" 60

# Closing during patching needs a patch run that lasts: the mirror sends slowly then.
nginx_rate=
[[ $scenario == close-while-patching ]] && nginx_rate="limit_rate 50k;"

start_nginx() {
  local port
  for _ in $(seq 20); do
    port=$((20000 + RANDOM % 20000))
    cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 64; }
http {
  access_log $work/nginx-access.log;
  $nginx_rate
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $build/devpki/server.pem;
    ssl_certificate_key $build/devpki/server.key;
    root $work/mirror;
  }
}
CONF
    nginx -c "$work/nginx.conf" -p "$work" > /dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
      curl -s -o /dev/null --cacert "$build/devpki/ca.pem" "https://127.0.0.1:$port/" && { NGINX_PORT=$port; return 0; }
      sleep 0.1
    done
    kill "${pids[-1]}" 2>/dev/null || true
  done
  fail "nginx did not start"
}

mkdir -p "$work/mirror"
start_nginx
"$source/tools/demo/lay-demo-server.sh" "$build" "$releases" "$work/server" "https://127.0.0.1:$NGINX_PORT/patches/"
mv "$work/server/patches" "$work/mirror/patches"
chmod -R a+rX "$work/mirror"
# An account whose login reply the launcher cannot read.
jq '. + {"garbled": {"rawReply": "<html>not json</html>"}}' "$work/server/accounts.json" > "$work/accounts.json"
mv "$work/accounts.json" "$work/server/accounts.json"
"$build/tools/devserver/gdo-devserver" --root "$work/server" --port 47443 --pki "$build/devpki" \
  --record-login-requests "$work/logins" > "$work/devserver.log" 2>&1 &
pids+=($!)
wait_for_line "$work/devserver.log" listening 10

cp -a "$releases/release-2" "$work/install"
cp "$build/tools/engine/GDOEngine" "$work/install/"
export GDO_ENGINE_RECORD=$work/engine-record.jsonl
export GDO_ENGINE_RUN_MS=1500
# An earlier crash report: closing the window must leave it as it is.
earlier_report="gdo::EarlierFailure: from an earlier run"
echo "$earlier_report" > "$work/install/crash.txt"

# --- the launcher --------------------------------------------------------------------------------

start_launcher() {  # [PROGRAM]
  local program=${1:-$build/src/app/gdo-launcher}
  (cd "$work/install" && LD_PRELOAD=$held_exit exec "$program") > "$work/launcher.log" 2>&1 &
  GUI_PID=$!
  pids+=("$GUI_PID")
  wait_for_window
  LAUNCHER_PID=$(pgrep -P "$GUI_PID" -f gdo-launcher | head -n 1)
  [[ -n $LAUNCHER_PID ]] || fail "no launcher process"
}

# Waits for the patch run to end: the window clears its status once the Patch stage is over.
wait_for_patching() {
  wait_for_line "$work/launcher.log" "Obtained 1 mirrors" 20
  local total
  total=$(jq length "$work/server/content/patchmanifest.txt")
  wait_for_line "$work/launcher.log" "Updating file $total of $total" 60
  sleep 1
}

# Every file the manifest names for this platform has its expected hash.
check_install() {
  jq -r 'to_entries[] | select((.value.only // ["win32","linux2","darwin"]) | index("linux2"))
         | "\(.value.hash)  \(.key)"' "$work/server/content/patchmanifest.txt" > "$work/expected.sha1"
  (cd "$work/install" && sha1sum --quiet -c "$work/expected.sha1") || fail "installed files differ from the release"
  [[ $(wc -l < "$work/expected.sha1") -gt 50 ]] || fail "too few files checked"
  # The release was signed and the build checks it: the install remembers it as accepted.
  [[ $(cat "$work/install/.gdo-accepted-release" 2>/dev/null) == 3 ]] || fail "the signed release 3 was not recorded as accepted"
}

# No log shows the private half of the release key.
check_no_private_key() {
  local secret
  secret=$(sed -n 2p "$build/devpki/release/release-private.pem")
  [[ -n $secret ]] || fail "the build has no release key"
  ! grep -rqF -- "$secret" "$work"/*.log || fail "the private release key shows in a log"
}

engine_starts() { [[ -f $GDO_ENGINE_RECORD ]] && wc -l < "$GDO_ENGINE_RECORD" || echo 0; }

wait_for_engine_start() {  # COUNT
  for _ in $(seq 300); do (($(engine_starts) >= $1)) && return 0; sleep 0.1; done
  fail "the engine was not started $1 time(s)"
}

expect_engine_saw() {  # LINE COOKIE GAMESERVER
  local seen
  seen=$(sed -n "$1p" "$GDO_ENGINE_RECORD")
  [[ $(jq -r .GDO_PLAYCOOKIE <<<"$seen") == "$2" ]] || fail "engine saw cookie $(jq -r .GDO_PLAYCOOKIE <<<"$seen")"
  [[ $(jq -r .GDO_GAMESERVER <<<"$seen") == "$3" ]] || fail "engine saw game server $(jq -r .GDO_GAMESERVER <<<"$seen")"
}

# The window is closing: the GUI process and the launcher process end, the launcher quietly.
expect_both_ended_quietly() {  # WHAT
  for _ in $(seq 50); do
    if ! kill -0 "$GUI_PID" 2>/dev/null && ! kill -0 "$LAUNCHER_PID" 2>/dev/null; then
      [[ $(cat "$work/install/crash.txt") == "$earlier_report" ]] ||
        fail "closing the window wrote crash.txt: $(head -n 1 "$work/install/crash.txt")"
      ! grep -q "message queue closed" "$work/launcher.log" || fail "the launcher saw the close as a failure"
      return 0
    fi
    sleep 0.1
  done
  fail "$1"
}

close_and_expect_both_ended() {
  click_close_button
  expect_both_ended_quietly "a process outlived the closed window"
}

login_requests() { [[ -f $work/logins ]] && grep -o 'POST /api/login' "$work/logins" | wc -l || echo 0; }

both_running() { kill -0 "$GUI_PID" 2>/dev/null && kill -0 "$LAUNCHER_PID" 2>/dev/null; }

# The dialog DIALOG is still on screen and the window's process still runs.
expect_dialog_stays() {  # TITLE
  sleep 2
  xdotool search --onlyvisible --name "^$1\$" > /dev/null 2>&1 || fail "the dialog '$1' went away by itself"
  kill -0 "$GUI_PID" 2>/dev/null || fail "the window ended with '$1' on screen"
}

# As root the news view's renderer has no sandbox, and the program says so once.
expect_sandbox_notice() {
  local expected=0 seen
  (($(id -u) == 0)) && expected=1
  seen=$(grep -c "the news view's renderer runs without its sandbox" "$work/launcher.log" || true)
  ((seen == expected)) || fail "the sandbox notice was printed $seen time(s), not $expected"
}

wait_for_window_back() {
  sleep $((GDO_ENGINE_RUN_MS / 1000 + 2))
  wait_for_window
}

# --- the scenarios ------------------------------------------------------------------------------

case $scenario in
  plain-login)
    start_launcher
    wait_for_patching
    screenshot "$artifacts/$scenario-patched.png"
    check_install
    type_credentials pellwick glimmer
    click_login_button
    wait_for_engine_start 1
    expect_engine_saw 1 demo-cookie-pellwick 127.0.0.1:7777
    wait_for_window_back
    screenshot "$artifacts/$scenario-after-game.png"
    close_and_expect_both_ended
    check_no_private_key
    ;;
  tampered-manifest)
    # The content host serves a manifest changed by one byte: the signature no longer vouches for
    # it, so nothing is patched, and the player still logs in and plays on the installed files.
    sed -i '0,/"hash"/s//"hasH"/' "$work/server/content/patchmanifest.txt"
    (cd "$work/install" && find . -type f -print0 | sort -z | xargs -0 sha1sum) > "$work/before.sha1"
    start_launcher
    wait_for_line "$work/launcher.log" "Release check failed: manifest SHA-256 differs from the signed one" 20
    sleep 1
    screenshot "$artifacts/$scenario-refused.png"
    (cd "$work/install" && find . -type f -print0 | sort -z | xargs -0 sha1sum) | cmp -s - "$work/before.sha1" || fail "the refused release changed the install"
    ! grep -q "Updating file" "$work/launcher.log" || fail "a file was taken up from a refused release"
    type_credentials pellwick glimmer
    press_return
    wait_for_engine_start 1
    expect_engine_saw 1 demo-cookie-pellwick 127.0.0.1:7777
    check_no_private_key
    ;;
  two-step)
    start_launcher
    type_credentials tilly twostep
    press_return
    wait_for_dialog "Two-Step Login" 60
    screenshot "$artifacts/$scenario-dialog.png"
    xdotool type --delay 20 424242
    xdotool key Return
    wait_for_engine_start 1
    expect_engine_saw 1 demo-cookie-tilly 127.0.0.1:7777
    wait_for_window_back
    close_and_expect_both_ended
    ;;
  queue)
    start_launcher
    type_credentials queenie patience
    press_return
    sleep 3
    screenshot "$artifacts/$scenario-waiting.png"
    wait_for_engine_start 1
    expect_engine_saw 1 demo-cookie-queenie 127.0.0.1:7777
    wait_for_window_back
    close_and_expect_both_ended
    ;;
  crash-and-retry)
    export GDO_ENGINE_EXIT=1
    start_launcher
    type_credentials pellwick glimmer
    press_return
    wait_for_engine_start 1
    wait_for_dialog "Gadzooks!" 30
    screenshot "$artifacts/$scenario-question.png"
    xdotool key Return  # Yes is the default answer
    wait_for_engine_start 2                # logged in again without typing
    expect_engine_saw 2 demo-cookie-pellwick 127.0.0.1:7777
    wait_for_dialog "Gadzooks!" 30
    xdotool key Escape  # any answer but Yes closes the window
    expect_both_ended_quietly "the window stayed after the answer No"
    ;;
  refused)
    start_launcher
    type_credentials grumble letmein
    press_return
    wait_for_dialog "Yipes!" 60
    screenshot "$artifacts/$scenario-dialog.png"
    xdotool key Return
    sleep 1
    (($(engine_starts) == 0)) || fail "the engine started after a refused login"
    # The controls are editable again: a second attempt with the right account goes through.
    type_credentials pellwick glimmer
    press_return
    wait_for_engine_start 1
    expect_engine_saw 1 demo-cookie-pellwick 127.0.0.1:7777
    ;;
  update-notice)
    # A newer launcher is published.
    for platform in windows linux mac; do
      printf '[{"version": "1.3.0", "rnotes": "Brighter lanterns.", "update": "https://127.0.0.1:47443/download"}]\n' \
        > "$work/server/launcher/$platform/gdo_launcher.json"
    done
    start_launcher "$build/tests/e2e/gdo-launcher-versioned"
    # The launcher ends its run right after the notice; the notice stays until it is dismissed.
    wait_for_dialog "Launcher Update!" 10
    expect_dialog_stays "Launcher Update!"
    screenshot "$artifacts/$scenario-notice.png"
    if browser_opened; then fail "the download page opened before the notice was dismissed"; fi
    xdotool key Return
    wait_for_line "$work/browser/opened" "https://127.0.0.1:47443/download" 10
    expect_both_ended_quietly "a process outlived the dismissed update notice"
    ;;
  keyboard-at-start)
    # Typing at once, with no click: the keys go to the user name field, Tab to the password.
    start_launcher "$build/tests/e2e/gdo-launcher-versioned"
    sleep 2
    screenshot "$artifacts/$scenario-start.png"
    xdotool type --delay 20 pellwick
    xdotool key Tab
    xdotool type --delay 20 glimmer
    xdotool key Return
    wait_for_engine_start 1
    expect_engine_saw 1 demo-cookie-pellwick 127.0.0.1:7777
    if browser_opened; then fail "a browser was started"; fi
    expect_sandbox_notice
    ;;
  retype-after-refusal)
    start_launcher
    type_credentials pellwick wrong
    press_return
    wait_for_dialog "Yipes!" 60
    xdotool key Return
    sleep 1
    # The password field is empty and has the keyboard again: typing and Return log in again.
    xdotool type --delay 20 glimmer
    xdotool key Return
    wait_for_engine_start 1
    expect_engine_saw 1 demo-cookie-pellwick 127.0.0.1:7777
    (($(login_requests) == 2)) || fail "the server saw $(login_requests) login requests"
    if browser_opened; then fail "a browser was started: $(cat "$work/browser/opened")"; fi
    ;;
  unreadable-reply)
    start_launcher
    type_credentials garbled anything
    press_return
    wait_for_dialog "Yipes!" 60
    expect_dialog_stays "Yipes!"
    screenshot "$artifacts/$scenario-dialog.png"
    xdotool key Return
    expect_both_ended_quietly "a process outlived the dismissed error"
    ;;
  large-banner)
    # A refusal whose banner is a mebibyte, the largest login reply the launcher reads.
    printf 'Your account is suspended for cause. %.0s' $(seq 28300) > "$work/banner"
    jq --rawfile banner "$work/banner" \
      '. + {"bigmouth": {"password": "pw", "kind": "refuse", "banner": $banner}}' \
      "$work/server/accounts.json" > "$work/accounts.json"
    mv "$work/accounts.json" "$work/server/accounts.json"
    start_launcher
    type_credentials bigmouth pw
    press_return
    wait_for_dialog "Yipes!" 60
    sleep 1
    screenshot "$artifacts/$scenario-dialog.png"
    kill -0 "$LAUNCHER_PID" 2>/dev/null || fail "the launcher process ended"
    [[ $(cat "$work/install/crash.txt") == "$earlier_report" ]] || fail "crash.txt was written"
    xdotool key Return
    sleep 1
    close_and_expect_both_ended
    ;;
  close-while-patching)
    start_launcher
    wait_for_line "$work/launcher.log" "Obtained 1 mirrors" 20
    sleep 1
    close_and_expect_both_ended
    ;;
  *)
    fail "unknown scenario"
    ;;
esac
