# Makes a throw-away CA, a server certificate for 127.0.0.1/localhost signed by it, one signed by
# it for another host name, and a self-signed one. Nothing here is ever committed.
file(MAKE_DIRECTORY ${OUT})
function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "openssl failed: ${err}")
    endif()
endfunction()
set(days 3650)
run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days ${days} -subj "/CN=Zembrit Test CA"
    -keyout ${OUT}/ca.key -out ${OUT}/ca.pem
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")
foreach(name server otherhost)
    if(name STREQUAL "server")
        set(san "subjectAltName=IP:127.0.0.1,DNS:localhost")
        set(cn "127.0.0.1")
    else()
        set(san "subjectAltName=DNS:tickets.invalid")
        set(cn "tickets.invalid")
    endif()
    file(WRITE ${OUT}/${name}.ext "${san}\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run(${OPENSSL} req -newkey rsa:2048 -nodes -subj "/CN=${cn}" -keyout ${OUT}/${name}.key -out ${OUT}/${name}.csr)
    run(${OPENSSL} x509 -req -in ${OUT}/${name}.csr -CA ${OUT}/ca.pem -CAkey ${OUT}/ca.key -CAcreateserial
        -days ${days} -out ${OUT}/${name}.pem -extfile ${OUT}/${name}.ext)
endforeach()
run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -days ${days} -subj "/CN=127.0.0.1"
    -keyout ${OUT}/selfsigned.key -out ${OUT}/selfsigned.pem -addext "subjectAltName=IP:127.0.0.1,DNS:localhost")
