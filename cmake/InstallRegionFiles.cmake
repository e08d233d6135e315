# Run by `cmake --install` before anything else is installed (CMakeLists.txt): the region's
# public code key (STAVREL_CODE_KEY) and its root certificate (STAVREL_ROOT_CERT) go beside the
# programs, readable by every user of every school machine. So each is checked to be what its
# name says before it is installed: the key one line of a public key as `stavrel-sign keygen`
# writes it (not the secret key, which signs code for every school), the root nothing but
# certificates of certificate authorities (no private key; a server's own certificate as the root
# would make every connection fail at the schools, or trust one server only).

function(stavrel_refuse variable value why)
  message(FATAL_ERROR "${variable}='${value}': ${why}; nothing was installed")
endfunction()

function(stavrel_check_code_key key)
  if(key STREQUAL "" OR NOT EXISTS "${key}" OR IS_DIRECTORY "${key}")
    stavrel_refuse(STAVREL_CODE_KEY "${key}" "set it to the file of the region's public code key (code.pub of stavrel-sign keygen) and install again")
  endif()
  file(SIZE "${key}" size)
  if(size GREATER 4096)
    stavrel_refuse(STAVREL_CODE_KEY "${key}" "not a public code key (${size} bytes): name code.pub of stavrel-sign keygen")
  endif()
  file(READ "${key}" text)
  string(STRIP "${text}" text)
  string(LENGTH "${text}" length)
  # A 64-byte secret key in base64 is 88 characters, a 32-byte public key 44.
  if(length EQUAL 88 AND text MATCHES "^[A-Za-z0-9+/]+==$")
    stavrel_refuse(STAVREL_CODE_KEY "${key}" "this is a secret signing key (code.key), which must never leave the machine that signs: name the public key code.pub")
  endif()
  if(NOT length EQUAL 44 OR NOT text MATCHES "^[A-Za-z0-9+/]+=$")
    stavrel_refuse(STAVREL_CODE_KEY "${key}" "not a public code key (one line of 44 characters, code.pub of stavrel-sign keygen)")
  endif()
endfunction()

function(stavrel_check_root_certificate root)
  if(root STREQUAL "" OR NOT EXISTS "${root}" OR IS_DIRECTORY "${root}")
    stavrel_refuse(STAVREL_ROOT_CERT "${root}" "set it to the file of the region's root certificate (stavrel-root.crt, README \"A region's server\") and install again")
  endif()
  # A private key is told by its PEM block, read here, before openssl sees the file: openssl would
  # ask the terminal for an encrypted key's pass phrase. Nor may it ask for any other: it is
  # given an empty one.
  file(STRINGS "${root}" keys REGEX "^-----BEGIN [A-Z0-9 ]*PRIVATE KEY-----|^Proc-Type: *4, *ENCRYPTED")
  if(keys)
    stavrel_refuse(STAVREL_ROOT_CERT "${root}" "it holds a private key, and every user of every school machine would read it: name the file of the root certificate alone")
  endif()
  find_program(openssl openssl)
  if(NOT openssl)
    stavrel_refuse(STAVREL_ROOT_CERT "${root}" "openssl, which reads it, is not installed (apt-get install openssl)")
  endif()
  execute_process(COMMAND "${openssl}" storeutl -noout -text -passin pass: "${root}"
                  INPUT_FILE /dev/null RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    stavrel_refuse(STAVREL_ROOT_CERT "${root}" "openssl could not read it: ${error}")
  endif()
  # storeutl numbers each object it finds ("0: Certificate", "1: Pkey") and prints each
  # certificate's extensions, a certificate authority's with the line "CA:TRUE".
  string(REGEX MATCHALL "(^|\n)[0-9]+: [^\n]*" objects "${text}")
  string(REGEX MATCHALL "(^|\n)[0-9]+: Certificate\n" certificates "${text}")
  string(REGEX MATCHALL "\n *CA:TRUE[,\n]" authorities "${text}")
  list(LENGTH objects found)
  list(LENGTH certificates certificate_count)
  list(LENGTH authorities authority_count)
  if(certificate_count EQUAL 0)
    stavrel_refuse(STAVREL_ROOT_CERT "${root}" "it holds no certificate")
  endif()
  if(NOT certificate_count EQUAL found)
    stavrel_refuse(STAVREL_ROOT_CERT "${root}" "it holds more than certificates (a key?): name the file of the root certificate alone")
  endif()
  if(NOT authority_count EQUAL certificate_count)
    stavrel_refuse(STAVREL_ROOT_CERT "${root}" "a certificate in it is not of a certificate authority (a server's certificate?): name the region's root, stavrel-root.crt (README \"The server's certificate and the region's root\")")
  endif()
endfunction()

stavrel_check_code_key("$ENV{STAVREL_CODE_KEY}")
stavrel_check_root_certificate("$ENV{STAVREL_ROOT_CERT}")
file(INSTALL "$ENV{STAVREL_CODE_KEY}" DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" RENAME stavrel-code.pub
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(INSTALL "$ENV{STAVREL_ROOT_CERT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/bin" RENAME stavrel-root.crt
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
