#!/usr/bin/env bash
# with-xvfb.sh WxHxD COMMAND...: runs COMMAND on an X server of its own. The server picks a free
# display itself (-displayfd), so tests started side by side never race for one, as
# `xvfb-run -a` does when several pick their number at once.
set -euo pipefail
screen=$1
shift
ready=$(mktemp -u /tmp/gdo-xvfb-XXXXXX)
mkfifo "$ready"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$ready" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$ready"' EXIT
read -r display <"$ready"
export DISPLAY=:$display
unset XAUTHORITY
status=0
"$@" || status=$?
exit "$status"
