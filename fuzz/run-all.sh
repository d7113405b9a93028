#!/usr/bin/env bash
# run-all.sh [OUTDIR] [SECONDS]: builds and runs every fuzz target under fuzz/ (each folder with
# a run.sh) for SECONDS each (default 60), its build, new inputs and any crash in OUTDIR/NAME
# (default build/fuzz). Runs them all, then names those that failed; the exit status is 1 when
# any did.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../build/fuzz}
seconds=${2:-60}
mkdir -p "$out"
out=$(cd "$out" && pwd)
failed=()
for run in "$here"/*/run.sh; do
  name=$(basename "$(dirname "$run")")
  echo "fuzz: $name for ${seconds}s"
  if ! "$run" "$out/$name" "$seconds" > "$out/$name.log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$out/$name.log"
    ls "$out/$name"/crash-* "$out/$name"/leak-* "$out/$name"/timeout-* "$out/$name"/oom-* 2>/dev/null
  fi
  grep -h -E '^stat::(number_of_executed_units|peak_rss_mb)' "$out/$name.log" | sed 's/^/  /'
done
if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (logs in $out)"
  exit 1
fi
echo "fuzz: every target ran clean"
