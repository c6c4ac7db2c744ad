#!/usr/bin/env bash
# Makes the ASN.1 decoder's test certificates with the host's openssl: a
# self-signed RSA one and a self-signed EC one, in DER.
# Usage: make-certs.sh OUTDIR
set -euo pipefail
out=$1
mkdir -p "$out"
openssl req -x509 -newkey rsa:2048 -nodes -keyout /dev/null -subj /CN=talvek-test-rsa \
  -days 30 -sha256 -set_serial 0x123456 -outform DER -out "$out/rsa.der" 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout /dev/null \
  -subj /CN=talvek-test-ec -days 30 -sha256 -outform DER -out "$out/ec.der" 2>/dev/null
