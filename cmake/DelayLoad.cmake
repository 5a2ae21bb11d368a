# Libraries of Windows that are not "known DLLs": the loader looks for them beside the program
# first, and the program is started from the user's Downloads, where anyone can put a DLL of that
# name. The program imports them delay-loaded instead, so each is loaded on its first use, after
# main has limited the search to the system folder (KeepLibrarySearchToSystem in Platform.h).
#
# zelvor_delay_load(<target> <lib>:<dll>...): builds a delay-import library for each (from the
# names of mingw-w64's own import library) into the build folder under the import library's name,
# and puts that folder first in <target>'s library search, so every -l<lib> of the link, Qt's
# included, takes the delay-loaded one.
function(zelvor_delay_load target)
    find_program(ZELVOR_MINGW_NM ${ZELVOR_MINGW_TRIPLET}-nm REQUIRED)
    find_program(ZELVOR_MINGW_DLLTOOL ${ZELVOR_MINGW_TRIPLET}-dlltool REQUIRED)
    set(folder ${CMAKE_BINARY_DIR}/delayload)
    file(MAKE_DIRECTORY ${folder})
    foreach(pair IN LISTS ARGN)
        string(REPLACE ":" ";" pair "${pair}")
        list(GET pair 0 lib)
        list(GET pair 1 dll)
        find_file(import_${lib} lib${lib}.a PATHS /usr/${ZELVOR_MINGW_TRIPLET}/lib NO_DEFAULT_PATH REQUIRED)
        execute_process(COMMAND ${ZELVOR_MINGW_NM} -g ${import_${lib}} OUTPUT_VARIABLE symbols
                        COMMAND_ERROR_IS_FATAL ANY)
        # Functions only: an import without a thunk (" T name" beside " I __imp_name") is data,
        # which cannot be delay-loaded.
        string(REGEX MATCHALL " T [A-Za-z0-9_@?$]+" functions "${symbols}")
        set(def "LIBRARY ${dll}\nEXPORTS\n")
        foreach(function IN LISTS functions)
            string(SUBSTRING "${function}" 3 -1 name)
            if(NOT name MATCHES "^_head_|^__lib64_")
                string(APPEND def "${name}\n")
            endif()
        endforeach()
        file(WRITE ${folder}/${lib}.def "${def}")
        execute_process(COMMAND ${ZELVOR_MINGW_DLLTOOL} --input-def ${folder}/${lib}.def --dllname ${dll}
                                --output-delaylib ${folder}/lib${lib}.a
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    target_link_directories(${target} BEFORE PRIVATE ${folder})
endfunction()
