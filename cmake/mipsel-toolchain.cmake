# Cross toolchain for the loader: MIPS32r2 little-endian, bare metal, no library at link time.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)

if(NOT DEFINED CROSS_COMPILE)
    set(CROSS_COMPILE "mipsel-linux-gnu-")
endif()
set(CROSS_COMPILE "${CROSS_COMPILE}" CACHE STRING "Prefix of the cross toolchain's commands")

set(CMAKE_C_COMPILER "${CROSS_COMPILE}gcc")
set(CMAKE_CXX_COMPILER "${CROSS_COMPILE}g++")
set(CMAKE_ASM_COMPILER "${CROSS_COMPILE}gcc")
set(CMAKE_LINKER "${CROSS_COMPILE}ld")
set(CMAKE_OBJCOPY "${CROSS_COMPILE}objcopy")
set(CMAKE_OBJDUMP "${CROSS_COMPILE}objdump")
set(CMAKE_NM "${CROSS_COMPILE}nm")

# Nothing here runs on the build machine, so CMake must not try to link a test program.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
