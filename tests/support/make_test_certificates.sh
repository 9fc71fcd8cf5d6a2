#!/bin/sh
# Makes, in the folder $1, a test authority (ca.pem) and server certificates
# for 127.0.0.1 (each NAME.pem with NAME.key): good (issued by the authority),
# wronghost (issued for another name), expired (valid in January 2020 only)
# and selfsigned (issued by nobody).
set -eu
cd "$1"
q="-batch"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
  -days 30 -subj "/CN=Quillet Test CA" 2>/dev/null
mkdir -p db && : > db/index && echo 1000 > db/serial
cat > ca.cnf <<CNF
[ca]
default_ca = test
[test]
dir = .
database = db/index
serial = db/serial
new_certs_dir = db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = anything
copy_extensions = copy
unique_subject = no
[anything]
commonName = supplied
CNF
sign() { # name altNames [startdate enddate]
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=$1" -addext "subjectAltName=$2" 2>/dev/null
  if [ $# -ge 4 ]; then dates="-startdate $3 -enddate $4"; else dates="-days 30"; fi
  openssl ca $q -config ca.cnf -in "$1.csr" -out "$1.pem" $dates -notext 2>/dev/null
}
sign good "IP:127.0.0.1,DNS:localhost"
sign wronghost "DNS:other.invalid"
sign expired "IP:127.0.0.1,DNS:localhost" 20200101000000Z 20200201000000Z
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout selfsigned.key \
  -out selfsigned.pem -days 30 -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
