#!/usr/bin/env bash
# run.sh   (SIZE=6442450944 bytes; GDO_BUILD=build/dev; needs about 3 x SIZE of free disk)
#
# One file of many gigabytes installed fresh and then patched by gdo-patch from a loopback
# nginx over TLS. The compressed file and the patch are built directly (gdo-large-release):
# compressing or diffing gigabytes takes more time and memory than a benchmark should. Prints
# each step's time and peak memory against its bound, and checks both installed hashes:
#   fresh: the decoding ahead (48 MiB) and the compressed body while it is held (+ 64 MiB);
#   patch: bsdiff::MAX_APPLY_MEMORY (193 MiB) with the patch and the old file's window (256 MiB).
set -euo pipefail
source "$(dirname "$0")/../lib/common.sh"
require nginx curl sha1sum bzip2 /usr/bin/time
size=${SIZE:-6442450944}
cmake --build "$build" --target gdo-large-release gdo-patch >/dev/null
tool=$build/bench/large/gdo-large-release

serve_site

echo "building the release: $size bytes..."
old_hash=$("$tool" fresh "$size" "$site/patches/big.dat.bz2")
new_hash=$("$tool" patch "$size" "$work/big.patch")
bzip2 -9 -c "$work/big.patch" > "$site/patches/big.dat.patch.bz2"
comp_hash=$(sha1sum < "$site/patches/big.dat.bz2" | cut -c1-40)
patch_hash=$(sha1sum < "$work/big.patch" | cut -c1-40)
comp_patch_hash=$(sha1sum < "$site/patches/big.dat.patch.bz2" | cut -c1-40)
compressed=$(stat -c %s "$site/patches/big.dat.bz2")
echo "compressed $compressed bytes, patch $(stat -c %s "$work/big.patch") bytes"

# step NAME BOUND_KIB : one gdo-patch run, its time, peak and installed hash
step() {
  local start seconds peak
  start=$(now)
  PATCHER_BASE=$install /usr/bin/time -f %M -o "$work/peak" "$gdo_patch" --server "$server" --ca "$ca" > "$work/log"
  seconds=$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.1f", e - s }')
  peak=$(cat "$work/peak")
  printf '%-6s %8ss  peak %7d KiB (bound %7d KiB: %s)  hash %s\n' "$1" "$seconds" "$peak" "$2" \
    "$( ((peak <= $2)) && echo under || echo OVER)" \
    "$([[ $(sha1sum < "$install/big.dat" | cut -c1-40) == "$3" ]] && echo right || echo WRONG)"
}

printf '{"big.dat": {"hash": "%s", "compHash": "%s", "dl": "big.dat.bz2"}}' "$old_hash" "$comp_hash" \
  > "$site/content/patchmanifest.txt"
step fresh $(( (48 + 64) * 1024 + compressed / 1024 )) "$old_hash"
printf '{"big.dat": {"hash": "%s", "compHash": "%s", "dl": "big.dat.bz2", "patches": {"%s": {"filename": "big.dat.patch.bz2", "patchHash": "%s", "compPatchHash": "%s"}}}}' \
  "$new_hash" "$comp_hash" "$old_hash" "$patch_hash" "$comp_patch_hash" > "$site/content/patchmanifest.txt"
step patch $((256 * 1024)) "$new_hash"
grep -q '^Patched file.$' "$work/log" || { echo "$0: the file was not patched:" >&2; cat "$work/log" >&2; exit 1; }
