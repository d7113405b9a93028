#!/usr/bin/env bash
# make-pki.sh DIR [IP-OR-NAME]...
# Makes a certificate authority (DIR/ca.pem, DIR/ca.key) and a server certificate signed by it
# (DIR/server.pem, DIR/server.key) whose subjectAltName lists the given names and addresses.
# Files already present are kept, so a build's trust store and its dev server stay paired.
set -euo pipefail
dir=$1; shift
[[ $# -gt 0 ]] || set -- 127.0.0.1 localhost
mkdir -p "$dir"
cd "$dir"
if [[ -s ca.pem && -s ca.key && -s server.pem && -s server.key ]]; then exit 0; fi
san=""
for n in "$@"; do
  if [[ $n =~ ^[0-9.]+$ || $n == *:* ]]; then san+="IP:$n,"; else san+="DNS:$n,"; fi
done
san=${san%,}
openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Glimmerdale Dev CA" \
  -keyout ca.key -out ca.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=${1}" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 3650 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
