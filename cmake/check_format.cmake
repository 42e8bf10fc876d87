# The format check, run by ctest as `cmake -P`: every C++ source and header of the tree, found by
# the globs below at the time of the check, must be as clang-format with the repository's
# .clang-format leaves it. -D: SOURCE_DIR CLANG_FORMAT
cmake_minimum_required(VERSION 3.25)

set(globs *.cpp *.hpp *.h)
set(files)
foreach(glob ${globs})
    file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${glob})
    list(APPEND files ${found})
endforeach()
# Build trees and git's own files are nobody's sources.
list(FILTER files EXCLUDE REGEX "(^|/)(build[^/]*|\\.git|CMakeFiles)/")
list(SORT files)

execute_process(
    COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${files}
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE status)
if(status)
    message(FATAL_ERROR "clang-format would change the files above: run clang-format -i on them")
endif()
list(LENGTH files count)
message(STATUS "${count} files as clang-format leaves them")
