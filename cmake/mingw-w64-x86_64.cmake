# Cross-compiling for 64-bit Windows with Debian's mingw-w64.
# Runtime libraries are linked statically so the executables run under Wine (or Windows) on their own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZELVOR_MINGW_TRIPLET x86_64-w64-mingw32)

# The posix thread model gives the full <thread>/<mutex>; the win32 one is the fallback.
foreach(flavour -posix -win32 "")
    find_program(ZELVOR_MINGW_CXX ${ZELVOR_MINGW_TRIPLET}-g++${flavour})
    find_program(ZELVOR_MINGW_CC ${ZELVOR_MINGW_TRIPLET}-gcc${flavour})
    if(ZELVOR_MINGW_CXX AND ZELVOR_MINGW_CC)
        break()
    endif()
    unset(ZELVOR_MINGW_CXX CACHE)
    unset(ZELVOR_MINGW_CC CACHE)
endforeach()
if(NOT ZELVOR_MINGW_CXX)
    message(FATAL_ERROR "mingw-w64 (${ZELVOR_MINGW_TRIPLET}-g++) not found; install the Debian package mingw-w64")
endif()

set(CMAKE_C_COMPILER ${ZELVOR_MINGW_CC})
set(CMAKE_CXX_COMPILER ${ZELVOR_MINGW_CXX})
find_program(CMAKE_RC_COMPILER ${ZELVOR_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELVOR_MINGW_TRIPLET})
# The dependency prefix made by scripts/windows-deps (Qt, libssh2, curl, libzip, SQLite, OpenSSL).
# Taken from the environment too, so try_compile projects and dependency builds see it.
# Otherwise it is where scripts/windows-deps puts it.
if(NOT ZELVOR_WINDOWS_PREFIX AND DEFINED ENV{ZELVOR_WINDOWS_PREFIX})
    set(ZELVOR_WINDOWS_PREFIX "$ENV{ZELVOR_WINDOWS_PREFIX}")
endif()
if(NOT ZELVOR_WINDOWS_PREFIX AND EXISTS "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps")
    execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows-deps" --prefix
                    OUTPUT_VARIABLE ZELVOR_WINDOWS_PREFIX OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
if(ZELVOR_WINDOWS_PREFIX AND EXISTS "${ZELVOR_WINDOWS_PREFIX}")
    list(APPEND CMAKE_FIND_ROOT_PATH ${ZELVOR_WINDOWS_PREFIX})
    list(APPEND CMAKE_PREFIX_PATH ${ZELVOR_WINDOWS_PREFIX})
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZELVOR_WINDOWS_PREFIX)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static also takes libwinpthread in, which the posix thread model needs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
