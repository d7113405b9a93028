#!/usr/bin/env bash
# run.sh MODE [COUNT...]   (RUNS=3, GDO_BUILD=build/dev)
#
# Installs of many small files from a loopback nginx over TLS (a release made by
# `gdo-release manifest`, files of 1 to 8 KiB in folders of 100), each against its reference,
# every processor and then pinned to two; medians and ratios (reference / ours: above 1 means we
# are faster).
#   fresh COUNT...   fresh install, against the same .bz2 files fetched by one `curl -K` list
#                    (one connection) and by 8 such curls side by side, each followed by one
#                    `sync` of what they wrote (the same durability). Default 2000 20000.
#   check COUNT...   gdo-patch on an up-to-date install, against `sha1sum -c`. Default 20000.
#   one-dir COUNT... fresh install with every file in one folder; prints the time per file and
#                    the ratio of the largest count's to the smallest's (goal: within 1.2).
#                    Default 4000 16000.
#   trust COUNT      fresh install trusting a CA file of the system's whole store plus the test
#                    CA (what trusting the system's store costs each connection), against the
#                    test CA alone (goal: within 1.1). Default 2000.
#   game DIR         the tree DIR (../shared/bench/fetch-game) as a release: fresh install
#                    against 8 curls and a sync, then the check against `sha1sum -c`.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
require nginx curl python3 taskset sha1sum /usr/bin/time
runs=${RUNS:-3}
mode=${1:?usage: run.sh fresh|check|one-dir|trust|game [COUNT...|DIR]}
shift
args=("$@")
case $mode in
  fresh) ((${#args[@]})) || args=(2000 20000) ;;
  check) ((${#args[@]})) || args=(20000) ;;
  one-dir) ((${#args[@]})) || args=(4000 16000) ;;
  trust) ((${#args[@]})) || args=(2000) ;;
  game) ((${#args[@]})) || { echo "$0: game needs the tree's folder" >&2; exit 2; } ;;
  *) sed -n '2,20p' "$0" >&2; exit 2 ;;
esac

serve_site
fetched=$work/fetched

# make_release COUNT FOLDERS : COUNT files of 1 to 8 KiB spread over FOLDERS folders, released.
make_release() {
  rm -rf "$site/patches" && mkdir -p "$site/patches"
  python3 - "$site/patches" "$1" "$2" <<'PY'
import os, random, sys
root, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(16)
for i in range(count):
    folder = os.path.join(root, "data", "f%03d" % (i % folders))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(1024, 8192)
    words = [b"%x" % rng.getrandbits(20) for _ in range(size // 5)]
    with open(os.path.join(folder, "file-%06d.dat" % i), "wb") as f:
        f.write(b" ".join(words)[:size])
PY
  publish
}
# publish : the manifest of what $site/patches holds, and the reference tools' lists.
publish() {
  # A build that checks releases (the dev build) gets them signed with its own key.
  local key=$build/devpki/release/release-private.pem signing=()
  [[ -f $key ]] && signing=(--sign "$key" --release-number "$(date +%s)")
  "$gdo_release" manifest --release "$site/patches" --out "$work/manifest.json" "${signing[@]}" >/dev/null
  mv "$work/manifest.json" "$site/content/patchmanifest.txt"
  if [[ -f $work/manifest.json.sig ]]; then mv "$work/manifest.json.sig" "$site/content/patchmanifest.txt.sig"; fi
  python3 - "$site/content/patchmanifest.txt" "$server" "$fetched" "$work" <<'PY'
import json, sys
manifest, server, fetched, work = sys.argv[1:5]
entries = json.load(open(manifest))
names = sorted(entries)
for part in range(8):
    with open("%s/curl-%d.conf" % (work, part), "w") as f:
        for name in names[part::8]:
            f.write('url = "https://%s/patches/%s"\noutput = "%s/%s.bz2"\n' % (server, entries[name].get("dl", name), fetched, name))
with open(work + "/curl-all.conf", "w") as f:
    for name in names:
        f.write('url = "https://%s/patches/%s"\noutput = "%s/%s.bz2"\n' % (server, entries[name].get("dl", name), fetched, name))
with open(work + "/sums", "w") as f:
    for name in names:
        f.write("%s  %s\n" % (entries[name]["hash"], name))
print(len(names))
PY
}
count_files() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))))' "$site/content/patchmanifest.txt"; }

clear_install() { rm -rf "$install" "$fetched"; mkdir -p "$install" "$fetched"; }
nothing() { :; }
ours_fresh() { run_gdo_patch "$install" "$pin"; }
curl_one() { $pin sh -c "curl -s --create-dirs --cacert '$ca' -K '$work/curl-all.conf' && sync -f '$fetched'"; }
curl_eight() {
  $pin sh -c "for part in 0 1 2 3 4 5 6 7; do curl -s --create-dirs --cacert '$ca' -K \"$work/curl-\$part.conf\" & done; wait && sync -f '$fetched'"
}
sha1sum_check() { $pin sh -c "cd '$install' && sha1sum -c --quiet '$work/sums'"; }

check_installed() {  # every file installed with its content
  (cd "$install" && sha1sum -c --quiet "$work/sums") || { echo "$0: the install is not the release" >&2; exit 1; }
}

each_setting() {  # each_setting FUNCTION : FUNCTION once with every processor, once pinned to two
  for setting in all two; do
    [[ $setting == all ]] && pin=$pin_all || pin=$pin_two
    "$1"
  done
}

case $mode in
  fresh)
    # Each reference is timed against runs of our own beside it, so each ratio has its own.
    printf '%-8s %-6s %10s %12s %8s %10s %12s %8s\n' files cores gdo-patch "curl -K" ratio1 gdo-patch "8x curl -K" ratio8
    for count in "${args[@]}"; do
      make_release "$count" 100 >/dev/null
      clear_install && run_gdo_patch "$install" >/dev/null && check_installed
      one_fresh() {
        compare clear_install ours_fresh curl_one; local one=$theirs mine=$ours
        compare clear_install ours_fresh curl_eight
        printf '%-8s %-6s %9.2fs %11.2fs %7sx %9.2fs %11.2fs %7sx\n' "$count" "$setting" \
          "$mine" "$one" "$(ratio "$one" "$mine")" "$ours" "$theirs" "$(ratio "$theirs" "$ours")"
      }
      each_setting one_fresh
    done ;;
  check)
    printf '%-8s %-6s %10s %10s %8s\n' files cores gdo-patch "sha1sum -c" ratio
    for count in "${args[@]}"; do
      make_release "$count" 100 >/dev/null
      clear_install && run_gdo_patch "$install" >/dev/null && check_installed
      one_check() {
        compare nothing ours_fresh sha1sum_check
        printf '%-8s %-6s %9.2fs %9.2fs %7sx\n' "$count" "$setting" "$ours" "$theirs" "$(ratio "$theirs" "$ours")"
      }
      each_setting one_check
    done ;;
  one-dir)
    printf '%-8s %-6s %10s %12s\n' files cores gdo-patch "ms per file"
    for setting in all two; do
      [[ $setting == all ]] && pin=$pin_all || pin=$pin_two
      per_file=()
      for count in "${args[@]}"; do
        make_release "$count" 1 >/dev/null
        times=()
        for ((i = 0; i < runs; ++i)); do clear_install; times+=("$(elapsed ours_fresh)"); done
        check_installed
        ours=$(printf '%s\n' "${times[@]}" | median)
        per_file+=("$(awk -v t="$ours" -v n="$count" 'BEGIN { printf "%.3f", t * 1000 / n }')")
        printf '%-8s %-6s %9.2fs %12s\n' "$count" "$setting" "$ours" "${per_file[-1]}"
      done
      printf '%-8s %-6s time per file, largest / smallest count: %s (goal: at most 1.20)\n' "" "$setting" \
        "$(ratio "${per_file[-1]}" "${per_file[0]}")"
    done ;;
  trust)
    cat /etc/ssl/certs/ca-certificates.crt "$ca" > "$work/system-and-test.pem"
    test_ca=$ca
    printf '%-8s %-6s %14s %14s %8s\n' files cores "system store" "one CA file" ratio
    for count in "${args[@]}"; do
      make_release "$count" 100 >/dev/null
      ours_system() { PATCHER_BASE=$install $pin "$gdo_patch" --server "$server" --ca "$work/system-and-test.pem"; }
      ours_one() { PATCHER_BASE=$install $pin "$gdo_patch" --server "$server" --ca "$test_ca"; }
      one_trust() {
        compare clear_install ours_system ours_one
        printf '%-8s %-6s %13.2fs %13.2fs %7sx (goal: at most 1.10)\n' "$count" "$setting" "$ours" "$theirs" \
          "$(ratio "$ours" "$theirs")"
      }
      each_setting one_trust
    done ;;
  game)
    rm -rf "$site/patches" && cp -r "${args[0]}" "$site/patches"
    count=$(publish)
    clear_install && run_gdo_patch "$install" >/dev/null && check_installed
    printf '%-22s %-6s %10s %10s %8s\n' "game, $count files" cores ours reference ratio
    one_game() {
      compare clear_install ours_fresh curl_eight
      printf '%-22s %-6s %9.2fs %9.2fs %7sx\n' "fresh vs 8x curl+sync" "$setting" "$ours" "$theirs" "$(ratio "$theirs" "$ours")"
      clear_install && run_gdo_patch "$install" >/dev/null
      compare nothing ours_fresh sha1sum_check
      printf '%-22s %-6s %9.2fs %9.2fs %7sx\n' "check vs sha1sum -c" "$setting" "$ours" "$theirs" "$(ratio "$theirs" "$ours")"
    }
    each_setting one_game ;;
esac
echo "medians of $runs runs each; ratio = reference time / our time (trust: system / one file)"
