#!/usr/bin/env bash
# run.sh [PAIR]   (default libssl, the smallest corpus pair; RUNS=11, COPIES=20, GDO_BUILD=build/dev,
#                  GDO_BENCH_CORPUS=/var/tmp/gdo-corpus, fetched there on first use)
#
# The fixed costs of applying one patch, against Debian's bspatch followed by a sync of what it
# wrote (the same durability as ours, which syncs the file and its directory):
#  1. `gdo-release bspatch OLD NEW PATCH` on the pair, with the patch bsdiff made;
#  2. a patch run: gdo-patch brings COPIES installed copies of the old file to the new one by
#     patches from a loopback mirror (a release made by `gdo-release manifest`), against COPIES
#     times bspatch and sync of the same patch.
# Every processor, then pinned to two. Prints medians and ratios (reference / ours: above 1
# means we are faster; the goal is at least 1).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
require bsdiff bspatch nginx curl python3 taskset /usr/bin/time
runs=${RUNS:-11}
copies=${COPIES:-20}
pair=${1:-libssl}
corpus=${GDO_BENCH_CORPUS:-/var/tmp/gdo-corpus}
[[ -f $corpus/MANIFEST ]] || "$bench_root/../shared/bench/fetch-corpus" "$corpus" >&2
old=$corpus/$pair/old
new=$corpus/$pair/new
[[ -f $old && -f $new ]] || { echo "$0: no pair '$pair' in $corpus" >&2; exit 1; }

work=$(mktemp -d)
bsdiff "$old" "$new" "$work/plain.patch"

nothing() { :; }
ours_tool() { $pin "$gdo_release" bspatch "$old" "$work/ours.out" "$work/plain.patch"; }
theirs_tool() { $pin sh -c "bspatch '$old' '$work/theirs.out' '$work/plain.patch' && sync '$work/theirs.out'"; }

echo "== $pair: $(stat -c %s "$old") -> $(stat -c %s "$new") bytes, patch $(stat -c %s "$work/plain.patch") bytes"
printf '%-34s %-6s %10s %10s %8s\n' "" cores ours reference ratio
for setting in all two; do
  [[ $setting == all ]] && pin=$pin_all || pin=$pin_two
  compare nothing ours_tool theirs_tool
  cmp -s "$work/ours.out" "$new" || { echo "$0: gdo-release bspatch gave wrong content" >&2; exit 1; }
  printf '%-34s %-6s %9.4fs %9.4fs %7sx\n' "gdo-release bspatch vs bspatch+sync" "$setting" "$ours" "$theirs" \
    "$(ratio "$theirs" "$ours")"
done

# The release: COPIES files, each the new file, with patches from the old one.
serve_site
mkdir -p "$work/previous"
for ((i = 0; i < copies; ++i)); do
  cp "$new" "$site/patches/copy-$i.bin"
  cp "$old" "$work/previous/copy-$i.bin"
done
# A build that checks releases (the dev build) gets them signed with its own key.
key=$build/devpki/release/release-private.pem signing=()
[[ -f $key ]] && signing=(--sign "$key" --release-number "$(date +%s)")
"$gdo_release" manifest --release "$site/patches" --old "$work/previous" --out "$site/content/patchmanifest.txt" \
  "${signing[@]}" >/dev/null
reset_install() { rm -rf "$install" "$work/theirs"; cp -r "$work/previous" "$install"; mkdir -p "$work/theirs"; }
ours_run() { run_gdo_patch "$install" "$pin"; }
theirs_run() {
  $pin sh -c 'for i in $(seq 0 $(($2 - 1))); do bspatch "$1/copy-$i.bin" "$3/copy-$i.bin" "$4" && sync "$3/copy-$i.bin" || exit 1; done' \
    sh "$work/previous" "$copies" "$work/theirs" "$work/plain.patch"
}
reset_install
patched=$(run_gdo_patch "$install" | grep -c '^Patched file.$')
[[ $patched == "$copies" ]] || { echo "$0: $patched of $copies files patched" >&2; exit 1; }
for setting in all two; do
  [[ $setting == all ]] && pin=$pin_all || pin=$pin_two
  compare reset_install ours_run theirs_run
  printf '%-34s %-6s %9.4fs %9.4fs %7sx  (%d patches; per patch %.1f ms vs %.1f ms)\n' "patch run vs bspatch+sync" \
    "$setting" "$ours" "$theirs" "$(ratio "$theirs" "$ours")" "$copies" \
    "$(awk -v t="$ours" -v n="$copies" 'BEGIN { print t * 1000 / n }')" \
    "$(awk -v t="$theirs" -v n="$copies" 'BEGIN { print t * 1000 / n }')"
done
echo "medians of $runs runs each, alternating; ratio = reference time / our time"
