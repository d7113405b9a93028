#!/usr/bin/env bash
# build.sh OUT: builds OUT/login_reply_fuzz from the reply reader's and the reply's sources.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: build.sh OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src"
"$here/../support/compile.sh" "$1" login_reply_fuzz \
  "$here/fuzz.cpp" "$src/net/http_reply_reader.cpp" "$src/launcher/login_reply.cpp" \
  "$src/launcher/json_reply.cpp" "$src/launcher/whole_number.cpp" "$src/protocol/localizer.cpp" \
  "$src/config/settings.cpp" "$src/config/endpoints.cpp" "$src/common/error.cpp"
