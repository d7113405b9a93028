#!/usr/bin/env bash
# build.sh OUT: builds OUT/release_signature_fuzz from the release check's sources.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: build.sh OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src"
"$here/../support/compile.sh" "$1" release_signature_fuzz "$here/fuzz.cpp" \
  "$src/patcher/release_signature.cpp" "$src/patcher/release_check.cpp" \
  "$src/patcher/accepted_release.cpp" "$src/platform/atomic_file_posix.cpp" "$src/platform/file_ownership_posix.cpp" \
  "$src/platform/readable_file_posix.cpp" "$src/codec/sha256.cpp" "$src/codec/base64.cpp" \
  "$src/codec/ed25519.cpp" "$src"/common/*.cpp
