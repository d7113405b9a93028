#!/usr/bin/env bash
# make-corpus.sh: writes the seed manifests in corpus/, each followed by a 0xFF byte and the body
# the mirrors serve: a fresh download that passes both checks, a patch for the installed
# seed.bin, entries skipped on this platform, defaults for `dl` and `patches`, unsafe names, names
# as long as a file system takes, names holding control characters, fields of the wrong type and a
# number too large to hold.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'old content\n' > old
printf 'new content, longer than the old one\n' > new
printf 'hello\n' > hello
bzip2 -9 -k hello
bsdiff old new patch && bzip2 -9 -k patch
sha() { sha1sum "$1" | cut -d' ' -f1; }
seed() {  # NAME MANIFEST SERVED-FILE
  { printf '%s' "$2"; printf '\xff'; cat "$3"; } > "$here/corpus/$1"
}
seed fresh "{\"fresh.txt\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\", \"dl\": \"fresh.txt.bz2\", \"patches\": {}}}" hello.bz2
seed fresh-in-subdirectory "{\"a/b/fresh.txt\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\"}, \"dir/kept.txt\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\", \"only\": [\"linux2\"]}}" hello.bz2
seed patch "{\"seed.bin\": {\"hash\": \"$(sha new)\", \"compHash\": \"$(sha new)\", \"patches\": {\"$(sha old)\": {\"filename\": \"seed.bin_x_to_y.patch.bin\", \"patchHash\": \"$(sha patch)\", \"compPatchHash\": \"$(sha patch.bz2)\"}}}}" patch.bz2
seed skipped "{\"win.dll\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\", \"only\": [\"win32\"]}, \"none.txt\": {\"hash\": \"x\", \"only\": []}}" hello.bz2
seed unsafe-names "{\"../escape.txt\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\"}, \"/abs.txt\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\"}, \"a//b\": {\"hash\": \"$(sha hello)\"}}" hello.bz2
seed wrong-types "{\"seed.bin\": {\"hash\": 5, \"compHash\": [], \"dl\": {}, \"patches\": [\"$(sha old)\"], \"only\": \"linux2\"}, \"x\": 7, \"dir/kept.txt\": {\"hash\": \"$(sha hello)\", \"patches\": {\"$(sha hello)\": {}}}}" hello.bz2
seed number-too-large "{\"fresh.txt\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\", \"size\": 1e400}}" hello.bz2
long=$(printf 'n%.0s' $(seq 255))
seed long-names "{\"$long\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\", \"dl\": \"f.bz2\"}, \"dir/$long\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\", \"dl\": \"f.bz2\"}, \"$(printf 'a%.0s' $(seq 63))\u00e9$(printf 'b%.0s' $(seq 188))\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\", \"dl\": \"f.bz2\"}}" hello.bz2
seed control-characters "{\"a\\nMirror https://mirror.fuzz/a/ failed integrity checks, removing... forged\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\"}, \"b\\r\\u001b[2K\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\"}, \"dir/c\\td\\u007f\\u0085\": {\"hash\": \"$(sha hello)\", \"compHash\": \"$(sha hello.bz2)\"}}" hello.bz2
seed capital-hash "{\"fresh.txt\": {\"hash\": \"$(sha hello | tr a-f A-F)\", \"compHash\": \"$(sha hello.bz2)\"}}" hello.bz2
