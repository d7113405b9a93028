#!/usr/bin/env bash
# run.sh OUT SECONDS: builds the fuzz target into OUT and runs it for SECONDS on the seed corpus,
# keeping new inputs in OUT/corpus (the seeds stay as they are).
set -euo pipefail
[[ $# -eq 2 ]] || { echo "usage: run.sh OUT SECONDS" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
"$here/build.sh" "$1"
mkdir -p "$1/corpus"
cd "$1"
./manifest_fuzz -max_total_time="$2" -max_len=16384 -timeout=20 -rss_limit_mb=4096 \
  -print_final_stats=1 corpus "$here/corpus"
