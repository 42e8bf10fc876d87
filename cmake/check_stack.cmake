# The stack check of the link check, run as `cmake -P`: every frame that -fstack-usage reports for
# the loader's objects must be of fixed size, and all of them together must fit the stack below
# its top gap. The loader calls nothing recursively, so the sum of every frame bounds its deepest
# chain of calls from above.
# -D: OBJECTS (:-separated object files; each C++ one has its .su beside it) LAYOUT (layout.h)
#     STAMP (written when the check passes)
cmake_minimum_required(VERSION 3.25)
string(REPLACE ":" ";" OBJECTS "${OBJECTS}")

file(STRINGS ${LAYOUT} stack_size REGEX "^#define STACK_SIZE ")
file(STRINGS ${LAYOUT} top_gap REGEX "^#define STACK_TOP_GAP ")
string(REGEX REPLACE "^#define STACK_SIZE ([0-9A-Fa-fx]+).*" "\\1" stack_size "${stack_size}")
string(REGEX REPLACE "^#define STACK_TOP_GAP ([0-9A-Fa-fx]+).*" "\\1" top_gap "${top_gap}")
math(EXPR limit "${stack_size} - ${top_gap}")

set(total 0)
set(deepest 0)
set(deepest_name "")
foreach(object ${OBJECTS})
    if(object MATCHES "\\.S\\.(o|obj)$")
        continue() # assembly: startup runs before the stack exists
    endif()
    string(REGEX REPLACE "\\.(o|obj)$" ".su" usage "${object}")
    if(NOT EXISTS ${usage})
        message(FATAL_ERROR "no stack usage file ${usage}: is -fstack-usage missing?")
    endif()
    file(STRINGS ${usage} lines)
    foreach(line ${lines})
        if(NOT line MATCHES "^(.*)\t([0-9]+)\t([a-z,]+)$")
            message(FATAL_ERROR "cannot read the stack usage line '${line}' of ${usage}")
        endif()
        set(name "${CMAKE_MATCH_1}")
        set(bytes "${CMAKE_MATCH_2}")
        if(NOT CMAKE_MATCH_3 STREQUAL "static")
            message(FATAL_ERROR "${name}: a frame of ${CMAKE_MATCH_3} size; the stack's room must "
                                "be known when the image is linked")
        endif()
        math(EXPR total "${total} + ${bytes}")
        if(bytes GREATER deepest)
            set(deepest ${bytes})
            set(deepest_name "${name}")
        endif()
    endforeach()
endforeach()

if(total GREATER limit)
    message(FATAL_ERROR "the loader's frames come to ${total} bytes together (the largest, "
                        "${deepest} bytes, is ${deepest_name}); the stack holds ${limit}: make a "
                        "frame smaller or the stack larger in platform/layout.h")
endif()
file(WRITE ${STAMP} "frames ${total} bytes of ${limit}\n")
