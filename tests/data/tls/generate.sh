#!/usr/bin/env bash
# Regenerates the test TLS material (run once; the results are committed):
#   ca.pem                  test CA the tests trust
#   server.pem, server.key  server certificate signed by that CA, for 127.0.0.1 and localhost
#   untrusted.pem/.key      self-signed certificate for the same names, trusted by nobody
# The CA key is thrown away: nothing else ever needs to be signed with it.
set -euo pipefail
cd "$(dirname "$0")"
days=7300
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/server.ext" <<'EXT'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1, DNS:localhost
EXT

openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -keyout "$tmp/ca.key" -out ca.pem -days "$days" -subj "/CN=Sprechwerk Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

openssl req -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -keyout server.key -out "$tmp/server.csr" -subj "/CN=127.0.0.1"
openssl x509 -req -in "$tmp/server.csr" -CA ca.pem -CAkey "$tmp/ca.key" -CAcreateserial -CAserial "$tmp/ca.srl" \
  -out server.pem -days "$days" -extfile "$tmp/server.ext"

openssl req -x509 -new -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 \
  -keyout untrusted.key -out untrusted.pem -days "$days" -subj "/CN=127.0.0.1" \
  -addext "subjectAltName=IP:127.0.0.1,DNS:localhost"
