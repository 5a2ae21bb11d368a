# The Windows build's libraries, all static, from the prefix that scripts/windows-deps builds
# (found through the toolchain file's ZELVOR_WINDOWS_PREFIX).
if(NOT ZELVOR_WINDOWS_PREFIX OR NOT EXISTS "${ZELVOR_WINDOWS_PREFIX}/.complete")
    message(FATAL_ERROR "The Windows dependency prefix is missing or incomplete (${ZELVOR_WINDOWS_PREFIX}).\n"
                        "Build it with scripts/windows-deps, or unpack one with scripts/windows-deps --unpack FILE.")
endif()

set(OPENSSL_USE_STATIC_LIBS ON)
set(OPENSSL_ROOT_DIR "${ZELVOR_WINDOWS_PREFIX}")
find_package(OpenSSL REQUIRED COMPONENTS Crypto SSL)
# A static libcrypto needs these system libraries on Windows.
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 advapi32 user32 bcrypt)

find_package(ZLIB REQUIRED)
find_package(Libssh2 CONFIG REQUIRED)
find_package(CURL CONFIG REQUIRED)
find_package(libzip CONFIG REQUIRED)
find_package(SQLite3 REQUIRED)

add_library(zelvor_ssh2 INTERFACE)
target_link_libraries(zelvor_ssh2 INTERFACE Libssh2::libssh2 OpenSSL::Crypto ZLIB::ZLIB ws2_32)
add_library(zelvor::ssh2 ALIAS zelvor_ssh2)

add_library(zelvor_zip INTERFACE)
# libzip's header marks its functions as DLL imports unless told the library is static.
target_compile_definitions(zelvor_zip INTERFACE ZIP_STATIC)
target_link_libraries(zelvor_zip INTERFACE libzip::zip ZLIB::ZLIB)
add_library(zelvor::zip ALIAS zelvor_zip)

add_library(zelvor_sqlite INTERFACE)
target_link_libraries(zelvor_sqlite INTERFACE SQLite::SQLite3)
add_library(zelvor::sqlite ALIAS zelvor_sqlite)

# curl's package adds CURL_STATICLIB for its static library; TLS comes from the static OpenSSL.
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_LINK_LIBRARIES OpenSSL::SSL OpenSSL::Crypto ws2_32 crypt32)
