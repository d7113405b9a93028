#!/usr/bin/env bash
# run.sh [-r RUNS] [-d CORPUS_DIR] [-a] [PAIR...|all]
#
# Times the codec's patch creation against Debian's bsdiff and its patch application against
# bspatch on real file pairs (two released versions of the same file), side by side, and
# prints medians of wall time and peak memory with their ratios, and the patch sizes.
# -a times application alone, of one patch made by bsdiff (prefix with taskset to pin).
# Pairs: libssl (0.7 MB) and postgres (9 MB) by default; libmergedlo (69 MB), jdk-modules
# (129 MB) or 'all' on request. The corpus is fetched into CORPUS_DIR on first use (needs
# 'apt-get update' once; GDO_BENCH_CORPUS moves it); the driver is built in build/bench-bsdiff
# (GDO_BENCH_BUILD moves it).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
runs=5
apply_only=0
corpus=${GDO_BENCH_CORPUS:-/var/tmp/gdo-corpus}
while getopts "r:d:a" option; do
  case $option in
    r) runs=$OPTARG ;;
    d) corpus=$OPTARG ;;
    a) apply_only=1 ;;
    *) sed -n '2,11p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
pairs=("$@")
((${#pairs[@]})) || pairs=(libssl postgres)
[[ ${pairs[0]} == all ]] && pairs=(libssl postgres libmergedlo jdk-modules)

for tool in bsdiff bspatch /usr/bin/time cmake; do
  command -v "$tool" >/dev/null || { echo "run.sh: '$tool' is missing (apt-get install bsdiff time cmake)" >&2; exit 1; }
done
[[ -f $corpus/MANIFEST ]] || "$root/../shared/bench/fetch-corpus" "$corpus"

build=${GDO_BENCH_BUILD:-$root/build/bench-bsdiff}
if [[ ! -f $build/build.ninja ]]; then
  cmake --preset release -S "$root" -B "$build" -DGDO_BUILD_GUI=OFF >/dev/null
fi
cmake --build "$build" --target gdo-bsdiff-file -j6 >/dev/null
ours=$build/bench/bsdiff/gdo-bsdiff-file

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure OUT_PREFIX COMMAND...: appends "seconds kilobytes" of one run to OUT_PREFIX.
measure() {
  local out=$1
  shift
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cat "$work/rss")" >>"$out"
}

median() {  # median of column $1 of file $2
  cut -d' ' -f"$1" "$2" | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'
}

printf '%-12s %-7s %12s %12s %8s %11s %11s %8s\n' pair step "ours" "reference" "speedup" "ours peak" "ref peak" "memory"
for pair in "${pairs[@]}"; do
  old=$corpus/$pair/old
  new=$corpus/$pair/new
  [[ -f $old && -f $new ]] || { echo "run.sh: no pair '$pair' in $corpus" >&2; exit 1; }
  rm -f "$work"/*.times
  steps=(create apply)
  if ((apply_only)); then
    steps=(apply)
    bsdiff "$old" "$new" "$work/ref.patch"
  fi
  for ((i = 0; i < runs; ++i)); do
    # Alternate who goes first so that neither side always meets a warm or a cold cache.
    if ((apply_only)); then
      :
    elif ((i % 2)); then
      measure "$work/ref-create.times" bsdiff "$old" "$new" "$work/ref.patch"
      measure "$work/our-create.times" "$ours" create "$old" "$new" "$work/our.patch"
    else
      measure "$work/our-create.times" "$ours" create "$old" "$new" "$work/our.patch"
      measure "$work/ref-create.times" bsdiff "$old" "$new" "$work/ref.patch"
    fi
    # Both apply the reference tool's patch.
    measure "$work/our-apply.times" "$ours" apply "$old" "$work/our.out" "$work/ref.patch"
    measure "$work/ref-apply.times" bspatch "$old" "$work/ref.out" "$work/ref.patch"
  done
  # Every result must be the new file exactly, our patches through the reference tool too.
  results=(our.out ref.out)
  if ((!apply_only)); then
    bspatch "$old" "$work/cross.out" "$work/our.patch"
    results+=(cross.out)
  fi
  for result in "${results[@]}"; do
    cmp -s "$work/$result" "$new" || { echo "run.sh: $pair: $result differs from the new file" >&2; exit 1; }
  done
  for step in "${steps[@]}"; do
    awk -v pair="$pair" -v step="$step" -v ot="$(median 1 "$work/our-$step.times")" \
        -v rt="$(median 1 "$work/ref-$step.times")" -v om="$(median 2 "$work/our-$step.times")" \
        -v rm="$(median 2 "$work/ref-$step.times")" 'BEGIN {
      printf "%-12s %-7s %10.3fs %10.3fs %7.2fx %9.1fMB %9.1fMB %7.2fx\n", pair, step, ot / 1e6, rt / 1e6, rt / ot, om / 1024, rm / 1024, om / rm
    }'
  done
  ((apply_only)) && continue
  awk -v pair="$pair" -v o="$(stat -c %s "$work/our.patch")" -v r="$(stat -c %s "$work/ref.patch")" 'BEGIN {
    printf "%-12s %-7s %11dB %11dB %7.4fx (ours / reference)\n", pair, "patch", o, r, o / r
  }'
done
echo "medians of $runs runs; speedup = reference time / our time; memory = our peak / reference peak"
