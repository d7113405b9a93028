#!/usr/bin/env bash
# make-hostile-pki.sh DIR: makes the certificate authority a client trusts (DIR/trusted-ca.pem)
# and one server certificate and key per way a server can fail that trust, each in a directory
# of its own (server.pem, server.key, as the dev server's --pki expects):
#   good         issued by the trusted CA for 127.0.0.1 and localhost
#   wrong-host   issued by the trusted CA for another host name only
#   expired      issued by the trusted CA for 127.0.0.1, valid until a day ago
#   self-signed  for 127.0.0.1, signed by its own key
#   foreign-ca   for 127.0.0.1, issued by a CA the client does not trust
#   cn-only      issued by the trusted CA, naming 127.0.0.1 in its Common Name only (no SAN)
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
ca() {  # NAME: NAME.pem and NAME.key
  key "$1.key"
  openssl req -x509 -key "$1.key" -days 3650 -subj "/CN=$1" -out "$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
server() {  # DIR CA DAYS SAN [CN]: no subjectAltName when SAN is empty
  mkdir -p "$1"
  key "$1/server.key"
  openssl req -new -key "$1/server.key" -subj "/CN=${5:-$1}" -out "$1/server.csr"
  printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$1/ext"
  [[ -z $4 ]] || printf 'subjectAltName=%s\n' "$4" >> "$1/ext"
  openssl x509 -req -in "$1/server.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days "$3" \
    -extfile "$1/ext" -out "$1/server.pem" 2>/dev/null
  rm -f "$1/server.csr" "$1/ext"
}
ca trusted-ca
ca foreign-ca
server good trusted-ca 3650 "IP:127.0.0.1,DNS:localhost"
server wrong-host trusted-ca 3650 "DNS:wrong-host.example"
server expired trusted-ca -1 "IP:127.0.0.1,DNS:localhost"
server foreign-ca foreign-ca 3650 "IP:127.0.0.1,DNS:localhost"
server cn-only trusted-ca 3650 "" 127.0.0.1
mkdir -p self-signed
key self-signed/server.key
openssl req -x509 -key self-signed/server.key -days 3650 -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -out self-signed/server.pem
# The dev server wants a CA file beside its certificate; the trust under test is the client's.
for kind in good wrong-host expired self-signed foreign-ca cn-only; do cp trusted-ca.pem "$kind/ca.pem"; done
rm -f ./*.srl
