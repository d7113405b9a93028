#!/usr/bin/env bash
# run.sh OUTDIR SECONDS: builds the fuzzer into OUTDIR and runs it for SECONDS on a working copy
# of the seed corpus; new inputs stay in OUTDIR/corpus, crashing inputs land in OUTDIR.
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: $0 OUTDIR SECONDS" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
out=$(mkdir -p "$1" && cd "$1" && pwd)
"$here/build.sh" "$out"
mkdir -p "$out/corpus"
cp -n "$here"/corpus/* "$out/corpus/"
"$out/bsdiff_apply_fuzzer" -max_total_time="$2" -max_len=65536 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="$out/" \
  "$out/corpus"
