#!/usr/bin/env bash
# make-demo-releases.sh OUTDIR [FILES]
# Makes three releases of a small game-like install in OUTDIR/release-1, -2 and -3: FILES files
# (default 300) in nested directories, the same bytes on every run. Each release changes some
# files of the one before, adds a few and drops a few, so the newest has patches from both older
# ones. The engine stand-in is not part of them.
set -euo pipefail
out=$1
count=${2:-300}
mkdir -p "$out"

# Deterministic pseudo-random bytes: AES-CTR over zeros with a key derived from the seed.
bytes() {  # SEED LENGTH
  local key
  key=$(printf '%s' "$1" | sha256sum | cut -c1-32)
  head -c "$2" /dev/zero | openssl enc -aes-128-ctr -nosalt -K "$key" -iv 00000000000000000000000000000000
}

path_of() {  # INDEX
  local i=$1
  local areas=(data maps sounds textures scripts ui)
  printf '%s/%s/pack%02d/asset%04d.bin' "${areas[$((i % 6))]}" "zone$((i % 4))" "$((i % 9))" "$i"
}

release() {  # NUMBER
  local r=$1 dir=$out/release-$1
  rm -rf "$dir"
  mkdir -p "$dir"
  for ((i = 0; i < count; i++)); do
    # Files come and go: each release drops a few of the oldest and adds a few new ones.
    if ((i % 50 == r)); then continue; fi
    if ((i >= count - 10 && i - (count - 10) >= r * 4)); then continue; fi
    local file=$dir/$(path_of "$i")
    mkdir -p "$(dirname "$file")"
    local size=$((4096 + (i * 7919) % 60000))
    bytes "asset-$i" "$size" > "$file"
    # Later releases change a stretch of some files and grow others.
    for ((k = 2; k <= r; k++)); do
      if ((i % (k + 1) == 0)); then
        bytes "asset-$i-release-$k" 512 | dd of="$file" bs=512 count=1 seek=$(((i * 131) % (size - 512))) oflag=seek_bytes conv=notrunc status=none
      fi
      if ((i % (k + 5) == 0)); then bytes "asset-$i-tail-$k" 2048 >> "$file"; fi
    done
  done
  mkdir -p "$dir/bin/win32" "$dir/config"
  bytes "helper-$r" 30000 > "$dir/bin/win32/GlimmerHelper.exe"
  printf 'release=%s\nworld=glimmerdale\n' "$r" > "$dir/config/release.ini"
  printf 'Glimmerdale Online\nRelease %s\n' "$r" > "$dir/README.txt"
}

for r in 1 2 3; do release "$r"; done
