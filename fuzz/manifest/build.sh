#!/usr/bin/env bash
# build.sh OUT: builds OUT/manifest_fuzz from the patch run's sources, the network scripted.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: build.sh OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src"
"$here/../support/compile.sh" "$1" manifest_fuzz \
  "$here/fuzz.cpp" "$here/../support/scripted_http.cpp" "$src/net/http_get_whole.cpp" \
  "$src/net/shared_connections.cpp" "$src/net/secure_defaults.cpp" \
  "$src"/patcher/*.cpp "$src"/codec/*.cpp "$src"/codec/*/*.cpp "$src"/common/*.cpp "$src"/platform/*_posix.cpp
