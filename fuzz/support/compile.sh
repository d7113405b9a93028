#!/usr/bin/env bash
# compile.sh OUT NAME SOURCE...: builds OUT/NAME with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer straight from the sources, each compiled once into OUT/obj-NAME and
# four at a time. Sources under src/ see the project's headers; the fuzz support headers too.
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: compile.sh OUT NAME SOURCE..." >&2; exit 2; }
out=$1 name=$2
shift 2
fuzz=$(cd "$(dirname "$0")/.." && pwd)
src="$fuzz/../src"
objects="$out/obj-$name"
rm -rf "$objects"
mkdir -p "$objects" "$out/generated"

# The built-in settings the sources expect: loopback hosts nothing listens on, no version.
sed -e 's/@GDO_\(WEBSITE\|CONTENT\|DOWNLOAD\|STATUS\)_HOST@/127.0.0.1:9/' \
    -e 's/@GDO_TRUST_CA_FILE@//' -e 's/@GDO_VERSION@//' -e 's/@GDO_RELEASE_PUBLIC_KEY@//' \
    "$fuzz/../src/config/settings_build.hpp.in" > "$out/generated/settings_build.hpp"

export FUZZ_FLAGS="-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined \
  -DBOOST_STACKTRACE_USE_BACKTRACE -I$src -I$fuzz -I$out/generated"
printf '%s\n' "$@" | xargs -P 4 -I{} sh -c \
  'source={}; object="$0/$(echo "$source" | tr / _).o"; clang++ $FUZZ_FLAGS -c "$source" -o "$object"' \
  "$objects"
clang++ -fsanitize=fuzzer,address,undefined "$objects"/*.o \
  -lcurl -lssl -lbz2 -lcrypto -ldivsufsort -lboost_stacktrace_backtrace -lbacktrace -ldl -pthread \
  -o "$out/$name"
