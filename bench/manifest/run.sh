#!/usr/bin/env bash
# run.sh [COUNT...]   (default 5000 20000 40000; RUNS=5, GDO_BUILD=build/dev)
#
# Manifest handling alone: gdo-patch on a served manifest of COUNT entries that are all for
# another platform (fetched, parsed and taken up one by one in name order, no file touched),
# against `curl | jq length` of the same manifest. Every processor, then pinned to two. Prints
# medians, ratios (reference / ours: above 1 means we are faster) and the time per entry; the
# goal is the same time per entry at every count (largest / smallest within 1.3).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
require nginx curl jq python3 taskset /usr/bin/time
counts=("$@")
((${#counts[@]})) || counts=(5000 20000 40000)

serve_site

prepare() { :; }
ours_run() { run_gdo_patch "$install" "$pin"; }
theirs_run() { $pin sh -c "curl -s --cacert '$ca' 'https://$server/content/patchmanifest.txt' | jq length"; }

printf '%-9s %-6s %10s %10s %8s %12s\n' entries cores "gdo-patch" "curl|jq" ratio "us/entry"
for setting in all two; do
  [[ $setting == all ]] && pin=$pin_all || pin=$pin_two
  per_entry=()
  for count in "${counts[@]}"; do
    python3 - "$count" > "$site/content/patchmanifest.txt" <<'PY'
import hashlib, json, sys
count = int(sys.argv[1])
entries = {}
for i in range(count):
    name = "data/%02d/file-%06d.bin" % (i % 100, i)
    digest = hashlib.sha1(name.encode()).hexdigest()
    entries[name] = {"hash": digest, "compHash": digest, "dl": name + ".bz2",
                     "patches": {digest: {"filename": name + ".patch", "patchHash": digest,
                                          "compPatchHash": digest}},
                     "only": ["nowhere"]}
json.dump(entries, sys.stdout)
PY
    sign_manifest "$site/content/patchmanifest.txt"
    handled=$(run_gdo_patch "$install" | grep -c 'Skipped updating, file is not required on this platform.')
    [[ $handled == "$count" ]] || { echo "$0: $handled of $count entries handled" >&2; exit 1; }
    compare prepare ours_run theirs_run
    micro=$(awk -v t="$ours" -v n="$count" 'BEGIN { printf "%.2f", t * 1e6 / n }')
    per_entry+=("$micro")
    printf '%-9s %-6s %9.3fs %9.3fs %7sx %12s\n' "$count" "$setting" "$ours" "$theirs" "$(ratio "$theirs" "$ours")" "$micro"
  done
  printf '%-9s %-6s time per entry, largest / smallest count: %s (goal: at most 1.30)\n' "" "$setting" \
    "$(ratio "${per_entry[-1]}" "${per_entry[0]}")"
done
echo "medians of $runs runs each, alternating; ratio = reference time / our time"
