# Build rules shared by both worlds. loader_component() is how a folder of the loader declares its
# sources: for the board they become objects of the image, for the host two static libraries, one
# under the sanitizers for the tests and one optimised for the tools and benchmarks.

# No jump or lookup tables: what follows the code in the image is the block of message texts.
set(LOADER_TARGET_ARCH_FLAGS -march=mips32r2 -EL -mno-abicalls -fno-pic -G0)
set(LOADER_TARGET_FLAGS
    ${LOADER_TARGET_ARCH_FLAGS} -mlong-calls
    -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-stack-protector
    -fno-tree-loop-distribute-patterns -fno-jump-tables -fno-tree-switch-conversion
    -mno-check-zero-division
    -nostdlib -O2 -Wall -Wextra -Werror)

set(LOADER_HOST_FLAGS -Wall -Wextra -Werror)
set(LOADER_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

if(LOADER_WORLD STREQUAL "host")
    # Host programs land in build/host/, beside each other, whatever folder defines them.
    set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${LOADER_HOST_BIN_DIR})
endif()

# loader_component(NAME SOURCES...): one folder's share of the loader.
function(loader_component name)
    set(sources ${ARGN})
    if(LOADER_WORLD STREQUAL "target")
        add_library(${name} OBJECT ${sources})
        target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
        target_compile_options(${name} PRIVATE
            $<$<COMPILE_LANGUAGE:CXX>:${LOADER_TARGET_FLAGS}>
            $<$<COMPILE_LANGUAGE:ASM>:${LOADER_TARGET_ARCH_FLAGS} -Wall -Werror>)
        # -fstack-usage leaves a .su file per object: the frame sizes that the stack must hold.
        target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fstack-usage>)
        set_property(GLOBAL APPEND PROPERTY LOADER_OBJECT_LIBRARIES ${name})
    else()
        list(FILTER sources EXCLUDE REGEX "\\.S$")
        if(NOT sources)
            return()
        endif()
        add_library(${name}_host STATIC ${sources})
        target_include_directories(${name}_host PUBLIC ${CMAKE_SOURCE_DIR})
        target_compile_options(${name}_host PRIVATE ${LOADER_HOST_FLAGS} ${LOADER_SANITIZERS} -O1)
        target_link_options(${name}_host PUBLIC ${LOADER_SANITIZERS})

        add_library(${name}_host_opt STATIC ${sources})
        target_include_directories(${name}_host_opt PUBLIC ${CMAKE_SOURCE_DIR})
        target_compile_options(${name}_host_opt PRIVATE ${LOADER_HOST_FLAGS} -O2)
    endif()
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt: one program each.
function(add_program_folders)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(child ${children})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# loader_host_test(NAME SOURCES... LIBS libs...): a GoogleTest program under the sanitizers.
function(loader_host_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${LOADER_HOST_FLAGS} ${LOADER_SANITIZERS} -O1)
    target_link_options(${name} PRIVATE ${LOADER_SANITIZERS})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
endfunction()

# What the target world hands to mkloader: every object of the loader combined into one
# relocatable loader-code.o and the preprocessed link map loader.ld.
# The link check links them with a minimal stream and no library at all, so that a call the
# compiler turned into memcpy, __udivdi3 or the like, or a broken layout assertion, fails the build.
function(loader_add_target_checks)
    get_property(libraries GLOBAL PROPERTY LOADER_OBJECT_LIBRARIES)
    set(objects)
    foreach(library ${libraries})
        list(APPEND objects $<TARGET_OBJECTS:${library}>)
    endforeach()
    set(code ${CMAKE_BINARY_DIR}/loader-code.o)
    set(map ${CMAKE_BINARY_DIR}/loader.ld)
    add_custom_command(
        OUTPUT ${code}
        COMMAND ${CMAKE_LINKER} -EL -r -o ${code} ${objects}
        DEPENDS ${libraries} ${objects}
        COMMAND_EXPAND_LISTS
        COMMENT "Combining the loader's objects")
    add_custom_command(
        OUTPUT ${map}
        COMMAND ${CMAKE_CXX_COMPILER} -E -P -undef -x c -I${CMAKE_SOURCE_DIR}
                ${CMAKE_SOURCE_DIR}/start/loader.ld.S -o ${map}
        DEPENDS ${CMAKE_SOURCE_DIR}/start/loader.ld.S ${CMAKE_SOURCE_DIR}/platform/layout.h
                ${CMAKE_SOURCE_DIR}/platform/cpu.h
        COMMENT "Preprocessing the link map")

    # The stream's bytes don't matter here: this image is linked, never run.
    set(stream ${CMAKE_BINARY_DIR}/link-check.lzma)
    file(WRITE ${stream} "a stand-in for the carried stream\n")
    add_custom_command(
        OUTPUT ${CMAKE_BINARY_DIR}/link-check.elf
        COMMAND ${CMAKE_OBJCOPY} -I binary -O elf32-tradlittlemips -B mips
                --rename-section .data=.carried_stream,alloc,load,readonly,data,contents
                ${stream} ${stream}.o
        COMMAND ${CMAKE_LINKER} -EL -nostdlib --no-undefined -T ${map}
                -o ${CMAKE_BINARY_DIR}/link-check.elf ${code} ${stream}.o
        DEPENDS ${code} ${map}
        COMMENT "Linking the loader with no library")
    add_custom_target(link_check ALL DEPENDS ${CMAKE_BINARY_DIR}/link-check.elf)
endfunction()
