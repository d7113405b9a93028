#!/usr/bin/env bash
# run.sh   (SIZE=6442450944 bytes; GDO_BUILD=build/dev; needs about 3 x SIZE of free disk)
#
# One file of many gigabytes installed fresh and then patched by gdo-patch from a loopback
# nginx over TLS. The compressed file and the patch are built directly (gdo-large-release):
# compressing or diffing gigabytes takes more time and memory than a benchmark should. Prints
# each step's time and peak resident size against MAX_FILE_MEMORY (src/patcher/file_memory.hpp),
# which holds whatever the file's size, and checks both installed hashes; the reference for the
# fresh step is `curl | bzip2 -d | sha1sum` over the same mirror. Exits 1 when a peak is over
# its bound or a hash is wrong.
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
require nginx curl sha1sum bzip2 /usr/bin/time
size=${SIZE:-6442450944}
cmake --build "$build" --target gdo-large-release gdo-patch >/dev/null
tool=$build/bench/large/gdo-large-release
bound=$("$tool" bound)

serve_site

echo "building the release: $size bytes..."
old_hash=$("$tool" fresh "$size" "$site/patches/big.dat.bz2")
new_hash=$("$tool" patch "$size" "$work/big.patch")
bzip2 -9 -c "$work/big.patch" > "$site/patches/big.dat.patch.bz2"
comp_hash=$(sha1sum < "$site/patches/big.dat.bz2" | cut -c1-40)
patch_hash=$(sha1sum < "$work/big.patch" | cut -c1-40)
comp_patch_hash=$(sha1sum < "$site/patches/big.dat.patch.bz2" | cut -c1-40)
echo "compressed $(stat -c %s "$site/patches/big.dat.bz2") bytes, patch $(stat -c %s "$work/big.patch") bytes"

failed=0
# step NAME HASH : one gdo-patch run, its time, peak and installed hash
step() {
  local start seconds peak under right
  start=$(now)
  PATCHER_BASE=$install /usr/bin/time -f %M -o "$work/peak" "$gdo_patch" --server "$server" --ca "$ca" > "$work/log"
  seconds=$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.1f", e - s }')
  peak=$(cat "$work/peak")
  under=under right=right
  ((peak <= bound)) || { under=OVER; failed=1; }
  [[ $(sha1sum < "$install/big.dat" | cut -c1-40) == "$2" ]] || { right=WRONG; failed=1; }
  printf '%-6s %8ss  peak %7d KiB (MAX_FILE_MEMORY %d KiB: %s)  hash %s\n' "$1" "$seconds" "$peak" \
    "$bound" "$under" "$right"
}

# The reference: the same download decoded by bzip2 on one core and hashed.
start=$(now)
/usr/bin/time -f %M -o "$work/peak" sh -c 'curl -s --cacert "$1" "$2" | bzip2 -d | sha1sum' sh "$ca" \
  "https://$server/patches/big.dat.bz2" > "$work/sum"
printf '%-6s %8ss  peak %7d KiB (curl | bzip2 -d | sha1sum)  hash %s\n' reference \
  "$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.1f", e - s }')" "$(cat "$work/peak")" \
  "$([[ $(cut -c1-40 "$work/sum") == "$old_hash" ]] && echo right || echo WRONG)"

# publish RELEASE : the manifest just written, signed for a build that checks releases.
key=$build/devpki/release/release-private.pem
publish() {
  if [[ -f $key ]]; then "$tool" sign "$site/content/patchmanifest.txt" "$key" "$1"; fi
}

printf '{"big.dat": {"hash": "%s", "compHash": "%s", "dl": "big.dat.bz2"}}' "$old_hash" "$comp_hash" \
  > "$site/content/patchmanifest.txt"
publish 1
step fresh "$old_hash"
printf '{"big.dat": {"hash": "%s", "compHash": "%s", "dl": "big.dat.bz2", "patches": {"%s": {"filename": "big.dat.patch.bz2", "patchHash": "%s", "compPatchHash": "%s"}}}}' \
  "$new_hash" "$comp_hash" "$old_hash" "$patch_hash" "$comp_patch_hash" > "$site/content/patchmanifest.txt"
publish 2
step patch "$new_hash"
grep -q '^Patched file.$' "$work/log" || { echo "$0: the file was not patched:" >&2; cat "$work/log" >&2; exit 1; }
exit "$failed"
