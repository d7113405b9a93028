#!/usr/bin/env bash
# build.sh OUT: builds OUT/launcher_info_fuzz from the launcher session's sources, the network
# scripted.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: build.sh OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src"
# Every network source but the GET transfer, which the scripted replies stand in for.
net=()
for source in "$src"/net/*.cpp; do [[ $source == */http_get.cpp ]] || net+=("$source"); done
"$here/../support/compile.sh" "$1" launcher_info_fuzz \
  "$here/fuzz.cpp" "$here/../support/scripted_http.cpp" "$src"/launcher/*.cpp "$src"/fsm/*.cpp \
  "$src"/channel/*.cpp "$src"/patcher/*.cpp "$src"/codec/*.cpp "$src"/codec/*/*.cpp "$src"/common/*.cpp \
  "$src"/platform/*_posix.cpp "${net[@]}"
