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
        # -fstack-usage leaves a .su file per object: the frame sizes that the link check holds
        # against the stack (cmake/check_stack.cmake).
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

# loader_link_map(SOURCE OUTPUT): a link map written as SOURCE (.ld.S), preprocessed so that it
# takes its addresses from platform/layout.h and the other headers it includes; the depfile lets
# a change to any of them redo it.
function(loader_link_map source output)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_CXX_COMPILER} -E -P -undef -x c -I${CMAKE_SOURCE_DIR}
                -MD -MF ${output}.d -MT ${output} ${source} -o ${output}
        DEPENDS ${source}
        DEPFILE ${output}.d
        COMMENT "Preprocessing the link map ${output}")
endfunction()

# loader_board_program(NAME SOURCE SCRIPT [DEFINES...]): a small assembly program for the emulated
# board (target world), linked by itself with no library as NAME.elf in the current build folder.
# SCRIPT is a link map source (.ld.S). The host tree finds the program in LOADER_TARGET_DIR.
function(loader_board_program name source script)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${name}.ld)
    set(elf ${CMAKE_CURRENT_BINARY_DIR}/${name}.elf)
    loader_link_map(${CMAKE_CURRENT_SOURCE_DIR}/${script} ${map})
    add_library(${name}_objects OBJECT ${source})
    target_include_directories(${name}_objects PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_definitions(${name}_objects PRIVATE ${ARGN})
    target_compile_options(${name}_objects PRIVATE ${LOADER_TARGET_ARCH_FLAGS} -Wall -Werror)
    add_custom_command(
        OUTPUT ${elf}
        COMMAND ${CMAKE_LINKER} -EL -nostdlib --no-undefined -z max-page-size=0x1000 -T ${map}
                -o ${elf} $<TARGET_OBJECTS:${name}_objects>
        DEPENDS ${name}_objects $<TARGET_OBJECTS:${name}_objects> ${map}
        COMMAND_EXPAND_LISTS
        COMMENT "Linking the board program ${name}")
    add_custom_target(${name} ALL DEPENDS ${elf})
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
# compiler turned into memcpy, __udivdi3 or the like, or a broken layout assertion, fails the build;
# and it holds the frames that -fstack-usage reports against the stack's size.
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
    loader_link_map(${CMAKE_SOURCE_DIR}/start/loader.ld.S ${map})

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

    # Every frame of fixed size, and all of them together within the stack.
    set(stamp ${CMAKE_BINARY_DIR}/stack-check.txt)
    add_custom_command(
        OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} "-DOBJECTS=$<JOIN:${objects},:>"
                -DLAYOUT=${CMAKE_SOURCE_DIR}/platform/layout.h -DSTAMP=${stamp}
                -P ${CMAKE_SOURCE_DIR}/cmake/check_stack.cmake
        DEPENDS ${libraries} ${objects} ${CMAKE_SOURCE_DIR}/cmake/check_stack.cmake
                ${CMAKE_SOURCE_DIR}/platform/layout.h
        COMMENT "Checking the loader's stack usage")
    add_custom_target(link_check ALL DEPENDS ${CMAKE_BINARY_DIR}/link-check.elf ${stamp})
endfunction()
