# Links the demo kernel twice, run as `cmake -P`: once with a CRC of 0 to measure the image, then
# with the CRC-32 of every byte before its last word, which is where demo.ld puts the value.
# Only that word differs between the two links, so the CRC holds for the second.
# -D: LINKER OBJCOPY SCRIPT OBJECTS (:-separated) ELF BIN MAP
cmake_minimum_required(VERSION 3.25)
string(REPLACE ":" ";" OBJECTS "${OBJECTS}")

function(link_image crc elf)
    execute_process(
        COMMAND ${LINKER} -EL -nostdlib --no-undefined -z max-page-size=0x1000 -T ${SCRIPT} -Map ${MAP}
                --defsym=demo_image_crc_value=${crc} -o ${elf} ${OBJECTS}
        RESULT_VARIABLE status)
    if(status)
        message(FATAL_ERROR "linking the demo kernel failed")
    endif()
endfunction()

function(raw_image elf bin)
    execute_process(COMMAND ${OBJCOPY} -O binary -j .text ${elf} ${bin} RESULT_VARIABLE status)
    if(status)
        message(FATAL_ERROR "extracting the demo kernel's image failed")
    endif()
endfunction()

# CRC-32, reflected polynomial 0xEDB88320, over the hex text's bytes but the last 4.
function(crc32_of_hex hex out)
    set(table)
    foreach(n RANGE 255)
        set(c ${n})
        foreach(bit RANGE 7)
            math(EXPR c "(${c} >> 1) ^ ((${c} & 1) * 0xEDB88320)")
        endforeach()
        list(APPEND table ${c})
    endforeach()
    string(LENGTH "${hex}" digits)
    math(EXPR last "${digits} / 2 - 5")
    set(crc 0xFFFFFFFF)
    foreach(i RANGE 0 ${last})
        math(EXPR at "${i} * 2")
        string(SUBSTRING "${hex}" ${at} 2 byte)
        math(EXPR index "(${crc} ^ 0x${byte}) & 0xFF")
        list(GET table ${index} entry)
        math(EXPR crc "(${crc} >> 8) ^ ${entry}")
    endforeach()
    math(EXPR crc "${crc} ^ 0xFFFFFFFF" OUTPUT_FORMAT HEXADECIMAL)
    set(${out} ${crc} PARENT_SCOPE)
endfunction()

link_image(0 ${ELF}.unsigned)
raw_image(${ELF}.unsigned ${BIN}.unsigned)
file(READ ${BIN}.unsigned hex HEX)
crc32_of_hex("${hex}" crc)

link_image(${crc} ${ELF})
raw_image(${ELF} ${BIN})
file(REMOVE ${ELF}.unsigned ${BIN}.unsigned)

# The stored word, read back little-endian, must be the CRC.
file(READ ${BIN} signed HEX)
string(LENGTH "${signed}" digits)
math(EXPR at "${digits} - 8")
string(SUBSTRING "${signed}" ${at} 8 tail)
string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" stored "${tail}")
math(EXPR stored "0x${stored}" OUTPUT_FORMAT HEXADECIMAL)
if(NOT stored EQUAL crc)
    message(FATAL_ERROR "the demo kernel's stored CRC ${stored} is not its image's ${crc}")
endif()
