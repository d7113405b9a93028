#!/usr/bin/env bash
# make-dev-release-key.sh DIR
# Makes the dev build's release signing key (DIR/release-private.pem, 0600, and
# DIR/release-public.pem) unless it is there, and prints the public half as the base64 of its
# 32 raw bytes, the form GDO_RELEASE_PUBLIC_KEY takes. The private half is never printed.
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
if [[ ! -s release-private.pem || ! -s release-public.pem ]]; then
  rm -f release-private.pem release-public.pem
  (umask 077 && openssl genpkey -algorithm ed25519 -out release-private.pem 2>/dev/null)
  openssl pkey -in release-private.pem -pubout -out release-public.pem 2>/dev/null
fi
# The DER form of an Ed25519 public key ends with its 32 raw bytes.
openssl pkey -pubin -in release-public.pem -outform DER 2>/dev/null | tail -c 32 | base64
