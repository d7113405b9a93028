#!/usr/bin/env bash
# run-all.sh [OUTDIR] [SECONDS]: builds every fuzz target with the asan-fuzz preset (into
# build/asan-fuzz, beside the sanitizer suite), then runs each (each folder under fuzz/ with a
# run.sh) for SECONDS (default 60), its new inputs and any crash in OUTDIR/NAME (default
# build/fuzz). Runs them all, then names those that failed; the exit status is 1 when any did or
# the build failed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../build/fuzz}
seconds=${2:-60}
mkdir -p "$out"
out=$(cd "$out" && pwd)
if ! (cd "$here/.." && cmake --preset asan-fuzz && cmake --build --preset asan-fuzz -j 4 --target gdo_fuzzers) > "$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log"
  echo "fuzz: the build failed (log in $out/build.log)"
  exit 1
fi
export GDO_FUZZ_BUILT=1
# Targets run side by side, one per processor, so the whole run takes about SECONDS times the
# number of targets divided by the processors.
slots=$(nproc)
run_one() {  # NAME RUN-SCRIPT
  if "$2" "$out/$1" "$seconds" > "$out/$1.log" 2>&1; then
    echo ok > "$out/$1.status"
  else
    echo failed > "$out/$1.status"
  fi
}
names=()
for run in "$here"/*/run.sh; do
  name=$(basename "$(dirname "$run")")
  names+=("$name")
  rm -f "$out/$name.status"
  while (($(jobs -rp | wc -l) >= slots)); do wait -n; done
  echo "fuzz: $name for ${seconds}s"
  run_one "$name" "$run" &
done
wait
failed=()
for name in "${names[@]}"; do
  if [[ $(cat "$out/$name.status" 2>/dev/null) != ok ]]; then
    failed+=("$name")
    tail -n 40 "$out/$name.log"
    ls "$out/$name"/crash-* "$out/$name"/leak-* "$out/$name"/timeout-* "$out/$name"/oom-* 2>/dev/null
  fi
  echo "fuzz: $name"
  grep -h -E '^stat::(number_of_executed_units|peak_rss_mb)' "$out/$name.log" | sed 's/^/  /'
done
if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]} (logs in $out)"
  exit 1
fi
echo "fuzz: every target ran clean"
