# The folder check, run by ctest as `cmake -P`: the loader's folders depend one way only. Each
# target folder may include its own headers and those of the folders listed for it here; no target
# file includes a host-side one (platform/host/, board/, tools/, host/, tests/, bench/).
# -D: SOURCE_DIR
cmake_minimum_required(VERSION 3.25)

set(allowed_start start lzma console platform)
set(allowed_lzma lzma platform)
set(allowed_console console platform)
set(allowed_platform platform)
set(allowed_demo demo console platform)

set(failures "")
foreach(folder start lzma console platform demo)
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*)
    list(FILTER files EXCLUDE REGEX "^platform/host/|CMakeLists\\.txt$|\\.cmake$")
    foreach(file ${files})
        file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^#include \"")
        foreach(line ${includes})
            string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
            string(REGEX REPLACE "/.*" "" used "${header}")
            if(NOT used IN_LIST allowed_${folder} OR header MATCHES "^platform/host/")
                string(APPEND failures "\n  ${file} includes ${header}")
            endif()
        endforeach()
    endforeach()
endforeach()
if(failures)
    message(FATAL_ERROR "against the folder graph (README, repository layout):${failures}")
endif()
