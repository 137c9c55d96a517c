#!/bin/sh
# Runs make_certs.cmake: make_certs.sh CMAKE OPENSSL OUT SCRIPT
exec "$1" -DOPENSSL="$2" -DOUT="$3" -P "$4"
