// How a run ended, told: the exit status, the name of every ending, violation and code place, and
// the JSON form of the whole result, written by mt7621-board --report. In the JSON, addresses and
// register values are strings "0x%08x", counts are numbers; the console is a string in which every
// byte outside printable ASCII is a \u00XX escape, so byte n reads back as code point n.
#include <cstdio>
#include <string>

#include "board/board.hpp"

namespace board {
namespace {

// Turns a finished board_result into an exit status, strings for its enum values and one JSON
// object. report_json walks the result in a fixed order and passes the values to json_writer,
// which appends to one string and places the commas between elements itself. Callers must pair
// each open with the matching close, pass a key inside objects and null inside arrays, and use
// keys that need no escaping. The write_ helpers cover the shapes that recur.
class json_writer {
  public:
    std::string text;

    // The key goes out first, as an element of the enclosing container, and only then is first_
    // set for the new one. In the other order the comma before this container would be lost.
    void open(const char* key, char bracket) {
        name(key);
        text += bracket;
        first_ = true;
    }
    // A closed container is itself an element of its parent, so whatever follows needs a comma
    // even if the closed one was empty. That is why a single flag serves any nesting depth without
    // a stack.
    void close(char bracket) {
        text += bracket;
        first_ = false;
    }
    void number(const char* key, std::uint64_t value) {
        name(key);
        text += std::to_string(value);
    }
    void real(const char* key, double value) {
        name(key);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", value);
        text += buffer;
    }
    void word(const char* key, std::uint32_t value) {
        name(key);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\"0x%08x\"", value);
        text += buffer;
    }
    void boolean(const char* key, bool value) {
        name(key);
        text += value ? "true" : "false";
    }
    void null(const char* key) {
        name(key);
        text += "null";
    }
    void string(const char* key, const std::string& value) {
        name(key);
        text += '"';
        for (unsigned char c : value) {
            if (c == '"' || c == '\\') {
                text += '\\';
                text += static_cast<char>(c);
            } else if (c < 0x20 || c >= 0x7F) {
                char buffer[8];
                // A byte is at most 0xFF, so the escape is six characters and fits the buffer with
                // its NUL.
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                text += buffer;
            } else {
                text += static_cast<char>(c);
            }
        }
        text += '"';
    }

  private:
    // key is null inside arrays.
    void name(const char* key) {
        if (!first_) text += ',';
        first_ = false;
        if (key) {
            text += '"';
            text += key;
            text += "\":";
        }
    }
    bool first_ = true;
};

void write_cp0(json_writer& out, const char* key, const cp0_value& value) {
    // null keeps a register without a recorded write apart from one that was written with 0.
    if (value.written)
        out.word(key, value.value);
    else
        out.null(key);
}

void write_ops(json_writer& out, const char* key, const region_cache_ops& ops) {
    out.open(key, '{');
    const std::pair<const char*, const cache_op_count*> columns[] = {
        {"hit_writeback_inv_d", &ops.writeback_inv_d}, {"hit_invalidate_i", &ops.invalidate_i}};
    for (const auto& [name, count] : columns) {
        out.open(name, '{');
        out.number("count", count->count);
        // With a count of 0 there is no first or last line, and null keeps that from reading as
        // address 0x00000000.
        if (count->count) {
            out.word("first_line", count->first_line);
            out.word("last_line", count->last_line);
        } else {
            out.null("first_line");
            out.null("last_line");
        }
        out.close('}');
    }
    out.number("other", ops.other);
    out.close('}');
}

void write_range(json_writer& out, const char* key, address_range range) {
    out.open(key, '{');
    out.word("begin", range.begin);
    out.word("end", range.end);
    out.close('}');
}

} // namespace

// Time limit and fault decide the status alone, whatever violations were recorded. For the other
// two endings violations come first: a run that entered the kernel with one violation gives 4, not
// 0. A halted run still gives 0 if kernel_entered is set and nothing was violated, and 1 if it is
// not set.
int board_result::exit_status() const {
    switch (end) {
    case ending::time_limit:
        return 2;
    case ending::fault:
        return 3;
    case ending::kernel_entered:
    case ending::halted:
        if (violation_count > 0) return 4;
        return kernel_entered ? 0 : 1;
    }
    return 3;
}

// The switch has no default, so a compiler with switch warnings on can point out an enumerator
// without a name. The string goes into the JSON as it stands, so renaming one changes the report's
// format. A value outside the enum reads as a fault, in line with the 3 from exit_status.
const char* ending_name(ending value) {
    switch (value) {
    case ending::kernel_entered:
        return "kernel_entered";
    case ending::halted:
        return "halted";
    case ending::time_limit:
        return "time_limit";
    case ending::fault:
        return "fault";
    }
    return "fault";
}

const char* violation_name(violation_kind value) {
    switch (value) {
    case violation_kind::not_written_back:
        return "not_written_back";
    case violation_kind::not_invalidated:
        return "not_invalidated";
    case violation_kind::invalidate_before_writeback:
        return "invalidate_before_writeback";
    case violation_kind::uart_access:
        return "uart_access";
    case violation_kind::uart_store_while_busy:
        return "uart_store_while_busy";
    case violation_kind::forbidden_read:
        return "forbidden_read";
    case violation_kind::forbidden_write:
        return "forbidden_write";
    case violation_kind::boot_main_stack_pointer:
        return "boot_main_stack_pointer";
    case violation_kind::zeroed_area_not_zero:
        return "zeroed_area_not_zero";
    case violation_kind::startup_stray_write:
        return "startup_stray_write";
    }
    return "unknown";
}

const char* code_place_name(code_place value) {
    switch (value) {
    case code_place::load:
        return "load";
    case code_place::link:
        return "link";
    case code_place::kernel:
        return "kernel";
    case code_place::other:
        return "other";
    }
    return "other";
}

// Top-level keys are written on every run, with null where a part does not apply, so a reader can
// rely on their presence. The sequence of calls here is the order of keys in the output.
std::string report_json(const board_result& result) {
    json_writer out;
    // Written directly, not through open: first_ starts out true, so the first key gets no comma.
    out.text += '{';
    out.string("ending", ending_name(result.end));
    out.number("exit_status", static_cast<std::uint64_t>(result.exit_status()));
    out.word("pc", result.pc);
    if (result.end == ending::fault)
        out.string("fault", result.fault);
    else
        out.null("fault");
    out.real("seconds", result.seconds);

    out.boolean("kernel_entered", result.kernel_entered);
    if (result.kernel_entered) {
        const handover& h = result.at_handover;
        out.open("handover", '{');
        out.word("pc", h.pc);
        out.word("a0", h.a[0]);
        out.word("a1", h.a[1]);
        out.word("a2", h.a[2]);
        out.word("a3", h.a[3]);
        out.word("sp", h.sp);
        out.word("ra", h.ra);
        out.word("status", h.status);
        // cause is optional within the handover, so it is tested separately from kernel_entered.
        if (h.cause)
            out.word("cause", *h.cause);
        else
            out.null("cause");
        out.number("instructions", h.instructions);
        out.close('}');
    } else {
        out.null("handover");
    }
    if (result.kernel_fault) {
        out.open("kernel_fault", '{');
        out.word("pc", result.kernel_fault->pc);
        out.string("fault", result.kernel_fault->fault);
        out.close('}');
    } else {
        out.null("kernel_fault");
    }

    out.open("cp0", '{');
    write_cp0(out, "status", result.cp0.status);
    write_cp0(out, "cause", result.cp0.cause);
    write_cp0(out, "count", result.cp0.count);
    write_cp0(out, "compare", result.cp0.compare);
    write_cp0(out, "watch_lo", result.cp0.watch_lo);
    write_cp0(out, "watch_hi", result.cp0.watch_hi);
    out.close('}');
    out.open("cp0_writes", '[');
    for (const cp0_write& write : result.cp0_writes) {
        out.open(nullptr, '{');
        out.number("reg", write.reg);
        out.number("sel", write.sel);
        out.word("value", write.value);
        out.word("pc", write.pc);
        out.close('}');
    }
    out.close(']');

    out.string("console", result.console);
    // Counts the raw bytes, not the escaped text: a line feed takes six characters in the string
    // above but adds 1 here.
    out.number("console_length", result.console.size());
    // One pair for each character, in console order, because uart_model's transmit appends to
    // console and chars together. The second number includes the read that found the transmitter
    // empty: with uart_busy at 2, polling until empty gives 3.
    out.open("lsr_reads", '[');
    for (const uart_char& c : result.chars) {
        out.open(nullptr, '[');
        out.number(nullptr, c.reads_before);
        out.number(nullptr, c.reads_after);
        out.close(']');
    }
    out.close(']');
    out.number("trailing_lsr_reads", result.trailing_lsr_reads);

    out.open("regions", '{');
    write_range(out, "copy", result.copy_region);
    write_range(out, "kernel", result.kernel_region);
    out.close('}');
    out.open("cache_ops", '{');
    write_ops(out, "copy", result.cache_copy);
    write_ops(out, "kernel", result.cache_kernel);
    write_ops(out, "other", result.cache_other);
    out.close('}');
    out.open("syncs", '[');
    for (const sync_event& sync : result.syncs) {
        out.open(nullptr, '{');
        out.word("pc", sync.pc);
        out.string("where", code_place_name(sync.where));
        out.close('}');
    }
    out.close(']');

    // This can exceed the length of the list below, since violation_log goes on counting after it
    // stops recording.
    out.number("violation_count", result.violation_count);
    out.open("violations", '[');
    for (const violation& v : result.violations) {
        out.open(nullptr, '{');
        out.string("kind", violation_name(v.kind));
        out.word("address", v.address);
        out.word("pc", v.pc);
        out.close('}');
    }
    out.close(']');

    if (result.instructions)
        out.number("instructions", *result.instructions);
    else
        out.null("instructions");
    out.text += "}\n";
    return out.text;
}

} // namespace board
