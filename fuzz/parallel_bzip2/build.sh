#!/usr/bin/env bash
# build.sh OUT: builds OUT/parallel_bzip2_fuzz with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, straight from the sources.
set -euo pipefail
[[ $# -eq 1 ]] || { echo "usage: build.sh OUT" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
src="$here/../../src"
mkdir -p "$1"
clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined \
  -fno-sanitize-recover=undefined \
  -DBOOST_STACKTRACE_USE_BACKTRACE -I"$src" \
  "$here/fuzz.cpp" "$src"/codec/*.cpp "$src"/codec/*/*.cpp "$src/common/error.cpp" \
  "$src/platform/platform_posix.cpp" "$src/platform/call_stack_none.cpp" \
  -lbz2 -lcrypto -ldivsufsort -lboost_stacktrace_backtrace -lbacktrace -ldl -pthread \
  -o "$1/parallel_bzip2_fuzz"
