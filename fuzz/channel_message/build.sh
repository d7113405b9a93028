#!/usr/bin/env bash
# build.sh OUT: builds OUT/channel_message_fuzz from the channel's sources.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: build.sh OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src"
"$here/../support/compile.sh" "$1" channel_message_fuzz \
  "$here/fuzz.cpp" "$src"/channel/*.cpp "$src/common/error.cpp"
