#!/usr/bin/env bash
# run-target.sh TARGET_DIR PROGRAM MAX_LEN OUT SECONDS: builds the fuzz target of TARGET_DIR into
# OUT with its build.sh and runs OUT/PROGRAM for SECONDS on its seed corpus, inputs up to MAX_LEN
# bytes; new inputs stay in OUT/corpus (the seeds stay as they are), crashing inputs land in OUT.
set -euo pipefail
[[ $# -eq 5 ]] || { echo "usage: run-target.sh TARGET_DIR PROGRAM MAX_LEN OUT SECONDS" >&2; exit 2; }
target=$(cd "$1" && pwd) program=$2 max_len=$3 seconds=$5
out=$(mkdir -p "$4" && cd "$4" && pwd)
"$target/build.sh" "$out"
mkdir -p "$out/corpus"
"$out/$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 -artifact_prefix="$out/" "$out/corpus" "$target/corpus"
