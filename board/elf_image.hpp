// The board reads the executables it boots through the host's one ELF reader; this name stays
// for the board's sources until they include host/elf_reader.hpp themselves.
#pragma once

#include "host/elf_reader.hpp"
