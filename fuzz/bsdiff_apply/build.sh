#!/usr/bin/env bash
# build.sh OUTDIR: builds the bsdiff apply fuzzer with clang, libFuzzer and the address and
# undefined-behaviour sanitizers straight from the sources, into OUTDIR/bsdiff_apply_fuzzer.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
mkdir -p "$1"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DBOOST_STACKTRACE_USE_BACKTRACE -I"$root/src" $(pkg-config --cflags libdivsufsort) \
  "$here/bsdiff_apply_fuzzer.cpp" "$root"/src/codec/*.cpp "$root"/src/codec/*/*.cpp "$root/src/common/error.cpp" \
  "$root/src/platform/platform_posix.cpp" "$root/src/platform/call_stack_none.cpp" \
  -lbz2 -lcrypto $(pkg-config --libs libdivsufsort) -lboost_stacktrace_backtrace -lbacktrace -ldl -lpthread \
  -o "$1/bsdiff_apply_fuzzer"
echo "built $1/bsdiff_apply_fuzzer"
