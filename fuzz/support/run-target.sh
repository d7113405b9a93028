#!/usr/bin/env bash
# run-target.sh TARGET_DIR PROGRAM MAX_LEN OUT SECONDS: runs PROGRAM, the fuzz target of
# TARGET_DIR as the asan-fuzz preset builds it, for SECONDS on its seed corpus, inputs up to MAX_LEN
# bytes; new inputs stay in OUT/corpus (the seeds stay as they are), crashing inputs land in OUT.
# Builds PROGRAM first, unless GDO_FUZZ_BUILT is set (run-all.sh builds them all at once).
set -euo pipefail
[[ $# -eq 5 ]] || { echo "usage: run-target.sh TARGET_DIR PROGRAM MAX_LEN OUT SECONDS" >&2; exit 2; }
target=$(cd "$1" && pwd) program=$2 max_len=$3 seconds=$5
out=$(mkdir -p "$4" && cd "$4" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
if [[ -z ${GDO_FUZZ_BUILT:-} ]]; then
  (cd "$root" && cmake --preset asan-fuzz >/dev/null && cmake --build --preset asan-fuzz -j 4 --target "$program")
fi
mkdir -p "$out/corpus"
"$root/build/asan-fuzz/fuzz/$(basename "$target")/$program" -max_total_time="$seconds" \
  -max_len="$max_len" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$out/" \
  "$out/corpus" "$target/corpus"
