// The Unicorn engine as the board holds it: one handle, closed however its owner's constructor
// ends, and every call's error turned into a board_error naming what was being done.
#pragma once

#include <unicorn/unicorn.h>

#include <string>

#include "board/board.hpp"

namespace board {

inline void check_engine(uc_err error, const char* what) {
    if (error != UC_ERR_OK)
        throw board_error(std::string("the Unicorn engine refused to ") + what + ": " +
                          uc_strerror(error));
}

struct engine_handle {
    uc_engine* uc = nullptr;
    engine_handle() = default;
    engine_handle(const engine_handle&) = delete;
    engine_handle& operator=(const engine_handle&) = delete;
    ~engine_handle() {
        if (uc) uc_close(uc);
    }
    operator uc_engine*() const { return uc; }
};

} // namespace board
