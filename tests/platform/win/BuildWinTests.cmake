# Configures and builds Windows programs with the mingw-w64 toolchain (run by CTest with -P): the
# platform layer's test programs, or targets of the whole project (-DTARGETS=..., with its tests
# configured when -DWITH_TESTS=ON).
foreach(var SOURCE_DIR BINARY_DIR TOOLCHAIN GENERATOR)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "BuildWinTests.cmake needs -D${var}=...")
    endif()
endforeach()
if(NOT BUILD_TYPE)
    set(BUILD_TYPE Debug)
endif()

set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
              -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_BUILD_TYPE=${BUILD_TYPE})
if(WINE_ROOT)
    list(APPEND configure -DZELVOR_WINE_ROOT=${WINE_ROOT})
endif()
if(TARGETS AND NOT WITH_TESTS)
    list(APPEND configure -DZELVOR_BUILD_TESTS=OFF)
endif()
# The windows build's signing step (scripts/sign), given a certificate.
foreach(var SIGN_CERT SIGN_KEY SIGN_KEY_PASSWORD_FILE)
    if(${var})
        list(APPEND configure -DZELVOR_${var}=${${var}})
    endif()
endforeach()
# A compiler launcher (ccache), so that a second Windows build of the same sources (scripts/release
# in the acceptance run) takes this one's objects.
if(DEFINED LAUNCHER)
    list(APPEND configure -DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER})
endif()
if(MAKE_PROGRAM)
    list(APPEND configure -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()
execute_process(COMMAND ${configure} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring the Windows test programs failed (${status})")
endif()
# Two jobs: the machine's cores are shared with the tests running beside this one.
set(build ${CMAKE_COMMAND} --build ${BINARY_DIR} --parallel 2)
if(TARGETS)
    list(APPEND build --target ${TARGETS})
endif()
execute_process(COMMAND ${build} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "building the Windows test programs failed (${status})")
endif()
