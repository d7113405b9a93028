#!/usr/bin/env bash
# bench_download.sh GDO_PATCH WORKDIR [CORPUS]
#
# CORPUS: a fetch-corpus directory (default WORKDIR/corpus), fetched when missing.
# Environment: FRESH_FILE (corpus pair whose new file is downloaded fresh; default libmergedlo), RUNS (5).
#
# Serves one release from nginx on 127.0.0.1 over TLS and measures, several runs each:
#  1. a fresh download of FRESH_FILE by gdo-patch (download, both hashes, decompression,
#     write) against `curl -s URL | bzip2 -d | sha1sum` of the same URL;
#  2. gdo-patch on an up-to-date install of every corpus file against `sha1sum` of the same files;
#  3. the peak memory of the fresh download (/usr/bin/time -v).
# Prints medians and ratios (reference time / our time: above 1 means we are faster).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
gdo_patch=$1 work=$2 corpus=${3:-$2/corpus}
runs=${RUNS:-5}
fresh=${FRESH_FILE:-libmergedlo}

mkdir -p "$work"
[[ -f $corpus/MANIFEST ]] || "$(dirname "$0")/../../../shared/bench/fetch-corpus" "$corpus" >&2

site=$work/site
mkdir -p "$site/api" "$site/content" "$site/patches"

# The release: every corpus pair's new file, compressed once and kept between runs.
names=()
for pair in "$corpus"/*/; do
  name=$(basename "$pair")
  names+=("$name")
  if [[ ! -f $site/patches/$name.bz2 || $site/patches/$name.bz2 -ot $pair/new ]]; then
    echo "compressing $name..." >&2
    bzip2 -9 -c "$pair/new" > "$site/patches/$name.bz2"
  fi
done

manifest_for() {  # manifest_for NAME... : the manifest entries of the named files
  local first=1
  printf '{'
  for name in "$@"; do
    ((first)) || printf ','
    first=0
    printf '"%s":{"hash":"%s","compHash":"%s","dl":"%s.bz2","patches":{}}' "$name" \
      "$(sha1sum < "$corpus/$name/new" | cut -c1-40)" \
      "$(sha1sum < "$site/patches/$name.bz2" | cut -c1-40)" "$name"
  done
  printf '}'
}
fresh_manifest=$(manifest_for "$fresh")
full_manifest=$(manifest_for "${names[@]}")

keep_work=1  # the compressed release is kept between runs
start_mirror "$site"
printf '["https://%s/patches/"]' "$server" > "$site/api/mirrors"

install=$work/install

run_ours_fresh() {
  rm -rf "$install" && mkdir -p "$install"
  PATCHER_BASE=$install "$gdo_patch" --server "$server" --ca "$work/pki/ca.pem" > "$work/ours.log"
}
run_pipeline() {
  curl -s --cacert "$work/pki/ca.pem" "https://$server/patches/$fresh.bz2" | bzip2 -d | sha1sum > /dev/null
}
run_ours_check() {
  PATCHER_BASE=$install "$gdo_patch" --server "$server" --ca "$work/pki/ca.pem" > "$work/ours.log"
}
run_sha1sum() { (cd "$install" && sha1sum "${names[@]}" > /dev/null); }

elapsed() {  # elapsed FUNCTION : runs it once and prints the seconds it took
  local start
  start=$(now)
  "$1"
  echo "$(now) - $start" | bc -l
}
# compare OURS THEIRS : runs the two in turn, RUNS times, and sets the medians $ours and $theirs
compare() {
  local ours_times=() theirs_times=()
  for _ in $(seq "$runs"); do
    ours_times+=("$(elapsed "$1")")
    theirs_times+=("$(elapsed "$2")")
  done
  ours=$(printf '%s\n' "${ours_times[@]}" | median)
  theirs=$(printf '%s\n' "${theirs_times[@]}" | median)
}

echo "== fresh download of $fresh ($(stat -c %s "$corpus/$fresh/new") bytes, compressed $(stat -c %s "$site/patches/$fresh.bz2")), $runs runs"
printf '%s' "$fresh_manifest" > "$site/content/patchmanifest.txt"
run_ours_fresh  # warms the page cache and checks the result
cmp "$install/$fresh" "$corpus/$fresh/new" || { echo "fresh download gave wrong content" >&2; exit 1; }
compare run_ours_fresh run_pipeline
printf 'gdo-patch fresh download    median %.3f s\n' "$ours"
printf 'curl | bzip2 -d | sha1sum   median %.3f s\n' "$theirs"
printf 'ratio (pipeline / ours)     %.2f   (goal: at least 1.00)\n' "$(echo "$theirs / $ours" | bc -l)"

peak_kib=$( { rm -rf "$install" && mkdir -p "$install" &&
  PATCHER_BASE=$install /usr/bin/time -v "$gdo_patch" --server "$server" --ca "$work/pki/ca.pem" > /dev/null; } 2>&1 |
  awk -F': ' '/Maximum resident set size/ { print $2 }')
bound_kib=$(( ($(stat -c %s "$site/patches/$fresh.bz2") + $(stat -c %s "$corpus/$fresh/new")) / 1024 + 16 * 1024 ))
printf 'peak memory                 %d KiB  (goal: at most %d KiB = compressed + plain + 16 MiB)\n' "$peak_kib" "$bound_kib"

echo
rm -rf "$install" && mkdir -p "$install"
for name in "${names[@]}"; do cp "$corpus/$name/new" "$install/$name"; done
total=$(cd "$install" && du -cb "${names[@]}" | tail -1 | cut -f1)
echo "== up-to-date check of ${#names[@]} installed files, $total bytes in all, $runs runs"
printf '%s' "$full_manifest" > "$site/content/patchmanifest.txt"
run_ours_check
[[ $(grep -c 'File is up to date.' "$work/ours.log") -eq ${#names[@]} ]] ||
  { echo "the installed release was not found up to date" >&2; cat "$work/ours.log" >&2; exit 1; }
run_sha1sum
compare run_ours_check run_sha1sum
printf 'gdo-patch up-to-date check  median %.3f s\n' "$ours"
printf 'sha1sum                     median %.3f s\n' "$theirs"
printf 'ratio (sha1sum / ours)      %.2f   (goal: at least 0.90)\n' "$(echo "$theirs / $ours" | bc -l)"
