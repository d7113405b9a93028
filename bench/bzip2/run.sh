#!/usr/bin/env bash
# run.sh BUILD_DIR [PLAIN_FILE] [RUNS]
#
# Serves PLAIN_FILE compressed with `bzip2 -9` from a loopback HTTP server and times, on all
# cores and pinned to two (taskset -c 0,1), RUNS times each:
#   curl | bzip2 -d | sha1sum      curl | lbzip2 -d | sha1sum
#   curl | gdo-bunzip-sha1 (block-parallel)      curl | gdo-bunzip-sha1 --serial
# then prints the medians, their ratios, and the peak memory of the parallel and serial decoding.
# Without PLAIN_FILE the 129 MB jdk-modules file of the shared benchmark corpus is used.
set -euo pipefail

[[ $# -ge 1 ]] || { echo "usage: run.sh BUILD_DIR [PLAIN_FILE] [RUNS]" >&2; exit 2; }
build=$(cd "$1" && pwd)
runs=${3:-5}
ours="$build/bench/bzip2/gdo-bunzip-sha1"
[[ -x $ours ]] || { echo "build $ours first (cmake --build $build --target gdo-bunzip-sha1)" >&2; exit 2; }
work="$build/bench-bzip2"
mkdir -p "$work"

if [[ $# -ge 2 && -n $2 ]]; then
  plain=$2
else
  corpus_script="$(dirname "$0")/../../../shared/bench/fetch-corpus"
  "$corpus_script" "$work/corpus" >&2
  plain="$work/corpus/jdk-modules/new"
fi
compressed="$work/$(basename "$plain").bz2"
if [[ ! -s $compressed || $compressed -ot $plain ]]; then
  bzip2 -9 -c "$plain" >"$compressed.part" && mv "$compressed.part" "$compressed"
fi
expected=$(sha1sum <"$plain" | cut -d' ' -f1)

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server --bind 127.0.0.1 --directory "$work" "$port" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
url="http://127.0.0.1:$port/$(basename "$compressed")"
for _ in $(seq 50); do curl -sfI "$url" >/dev/null && break; sleep 0.1; done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_pipeline CPUS COMMAND: the median wall time in seconds over the runs; checks the SHA-1.
time_pipeline() {
  local cpus=$1 command=$2 pin=() times=() start end digest
  [[ $cpus == all ]] || pin=(taskset -c "$cpus")
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    digest=$("${pin[@]}" bash -c "$command" | cut -d' ' -f1)
    end=$(date +%s%N)
    [[ $digest == "$expected" ]] || { echo "wrong SHA-1 from: $command ($digest)" >&2; exit 1; }
    times+=("$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')")
  done
  printf '%s\n' "${times[@]}" | median
}

peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }

echo "file: $plain ($(stat -c %s "$plain") bytes, $(stat -c %s "$compressed") compressed), $runs runs each, $(nproc) cores"
printf '%-12s %-36s %10s %10s\n' cores pipeline "median s" "bzip2/x"
for cpus in all 0,1; do
  declare -A median_of=()
  for name in bzip2 lbzip2 ours ours-serial; do
    case $name in
      bzip2) command="curl -s $url | bzip2 -d | sha1sum" ;;
      lbzip2) command="curl -s $url | lbzip2 -d | sha1sum" ;;
      ours) command="curl -s $url | $ours" ;;
      ours-serial) command="curl -s $url | $ours --serial" ;;
    esac
    median_of[$name]=$(time_pipeline "$cpus" "$command")
  done
  for name in bzip2 lbzip2 ours ours-serial; do
    ratio=$(awk -v a="${median_of[bzip2]}" -v b="${median_of[$name]}" 'BEGIN { printf "%.2f", a / b }')
    printf '%-12s %-36s %10s %10s\n' "$cpus" "$name" "${median_of[$name]}" "$ratio"
  done
done

parallel_kb=$(peak_kb "$ours" "$compressed")
pinned_kb=$(peak_kb taskset -c 0,1 "$ours" "$compressed")
serial_kb=$(peak_kb "$ours" --serial "$compressed")
echo "peak memory: parallel $((parallel_kb / 1024)) MiB on all cores, $((pinned_kb / 1024)) MiB on 2 cores, serial $((serial_kb / 1024)) MiB"
awk -v p="$parallel_kb" -v q="$pinned_kb" -v s="$serial_kb" \
  'BEGIN { printf "peak memory ratio to serial: %.2f on all cores, %.2f on 2 cores\n", p / s, q / s }'
