#!/usr/bin/env bash
# make-corpus.sh: writes the seed signature documents in corpus/, signed with the fuzz key that
# fuzz.cpp builds from the same 32 bytes: documents that are taken, and ones that are expired,
# rolled back, for another manifest, wrongly signed, of the wrong types, truncated or not JSON.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# PKCS#8 DER of an Ed25519 private key: a fixed prefix, then its 32 bytes (here 1 to 32).
{ printf '302e020100300506032b657004220420'; printf '%02x' $(seq 1 32); } | xxd -r -p > key.der
openssl pkey -inform DER -in key.der -out key.pem
manifest_sha=$(printf '{}\n' | sha256sum | cut -d' ' -f1)
document() {  # EXPIRES SHA256 RELEASE: the signed document, one line
  local object="{\"expires\":\"$1\",\"manifest_sha256\":\"$2\",\"release\":$3}"
  printf '%s' "$object" > signed
  openssl pkeyutl -sign -rawin -inkey key.pem -in signed -out signature
  printf '%s\n' "${object%\}},\"signature\":\"$(base64 -w0 < signature)\"}"
}
seed() { printf '%s' "$2" > "$here/corpus/$1"; }
valid=$(document 2099-01-01T00:00:00Z "$manifest_sha" 5)
seed taken "$valid"
seed taken-newer "$(document 2099-12-31T23:59:59Z "$manifest_sha" 9)"
seed expired "$(document 2026-01-01T00:00:00Z "$manifest_sha" 5)"
seed rolled-back "$(document 2099-01-01T00:00:00Z "$manifest_sha" 4)"
seed other-manifest "$(document 2099-01-01T00:00:00Z "$(printf x | sha256sum | cut -d' ' -f1)" 5)"
seed wrong-signature "$(sed 's/"signature":"A/"signature":"B/; t; s/"signature":"./"signature":"A/' <<<"$valid")"
seed wrong-types '{"expires":20990101,"manifest_sha256":["x"],"release":"5","signature":7}'
seed nested '{"expires":{"a":[1,[2]]},"manifest_sha256":"","release":-1,"signature":""}'
seed truncated "${valid:0:90}"
seed not-json 'signed, honestly'
seed empty ''
