# Makes a throw-away CA, a server certificate for 127.0.0.1/localhost signed by it, one signed by
# it for another host name, one for a name outside what the CA may vouch for, and a self-signed
# one. The CA may only vouch for the loopback address, localhost and the test-only host name, and
# its private key never enters the build folder: it lives in KEYDIR, a private temporary folder
# that make_certs.sh removes however the step ends, so nobody who can read the build folder can
# make the client trust another site. Nothing here is ever committed. Run through make_certs.sh.
if(NOT KEYDIR OR NOT IS_DIRECTORY "${KEYDIR}")
    message(FATAL_ERROR "run make_certs.sh, which gives the CA key a folder of its own (KEYDIR)")
endif()
file(MAKE_DIRECTORY ${OUT})
# A key an older build left behind.
file(REMOVE ${OUT}/ca.key)
set(cakey ${KEYDIR}/ca.key)
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        file(REMOVE ${cakey})
        message(FATAL_ERROR "openssl failed: ${err}")
    endif()
endfunction()
set(days 3650)
set(permitted "permitted;IP:127.0.0.1/255.255.255.255")
string(APPEND permitted ",permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff")
string(APPEND permitted ",permitted;DNS:localhost,permitted;DNS:tickets.invalid")
# A configuration file of its own: the constraints' semicolons would split a CMake argument.
file(WRITE ${KEYDIR}/ca.cnf "[req]\ndistinguished_name = dn\nx509_extensions = ca\n[dn]\n[ca]\n"
    "basicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\nnameConstraints = critical,${permitted}\n")
run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days ${days} -subj "/CN=Zembrit Test CA"
    -config ${KEYDIR}/ca.cnf -keyout ${cakey} -out ${OUT}/ca.pem)
file(REMOVE ${KEYDIR}/ca.cnf)
# "outside" is signed while the key still exists, for the test that the client refuses it.
foreach(name server otherhost outside)
    if(name STREQUAL "server")
        set(san "subjectAltName=IP:127.0.0.1,DNS:localhost")
        set(cn "127.0.0.1")
    elseif(name STREQUAL "otherhost")
        set(san "subjectAltName=DNS:tickets.invalid")
        set(cn "tickets.invalid")
    else()
        set(san "subjectAltName=DNS:www.example.com")
        set(cn "www.example.com")
    endif()
    file(WRITE ${OUT}/${name}.ext "${san}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run(${OPENSSL} req -newkey rsa:2048 -nodes -subj "/CN=${cn}" -keyout ${OUT}/${name}.key -out ${OUT}/${name}.csr)
    run(${OPENSSL} x509 -req -in ${OUT}/${name}.csr -CA ${OUT}/ca.pem -CAkey ${cakey}
        -CAserial ${KEYDIR}/ca.srl -CAcreateserial
        -days ${days} -out ${OUT}/${name}.pem -extfile ${OUT}/${name}.ext)
    file(REMOVE ${OUT}/${name}.csr ${OUT}/${name}.ext)
endforeach()
file(REMOVE ${cakey} ${KEYDIR}/ca.srl)
run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days ${days} -subj "/CN=127.0.0.1"
    -keyout ${OUT}/selfsigned.key -out ${OUT}/selfsigned.pem -addext "subjectAltName=IP:127.0.0.1,DNS:localhost")
