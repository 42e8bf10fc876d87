// The cache operations the program issues, counted by region and applied to the cache model.
#include "board/cache_model.hpp"

#include <algorithm>

#include "board/memory_map.hpp"

namespace board {

// Copies both regions out of RAM as their written-back state, so every line starts clean and only
// bytes changed after this call can become dirty.
void caches::set_regions(address_range copy, address_range kernel, const std::uint8_t* ram) {
    copy_ = cache_model(copy, ram + physical_of(copy.begin));
    kernel_ = cache_model(kernel, ram + physical_of(kernel.begin));
    result_.copy_region = copy;
    result_.kernel_region = kernel;
}

void caches::operation(std::uint32_t op, std::uint32_t address, std::uint32_t pc) {
    std::uint32_t line = align_down(kseg0_of(address));
    cache_model* model = nullptr;
    region_cache_ops* ops = &result_.cache_other;
    // An address outside the unmapped segments counts under cache_other and leaves both models
    // untouched, even if its KSEG0 form falls in a region.
    if (unmapped_segment(address) && copy_.contains(line)) {
        model = &copy_;
        ops = &result_.cache_copy;
    } else if (unmapped_segment(address) && kernel_.contains(line)) {
        model = &kernel_;
        ops = &result_.cache_kernel;
    }
    auto count = [line](cache_op_count& c) {
        // The first operation seeds both bounds; otherwise the initial 0 would always win the
        // minimum.
        c.first_line = c.count == 0 ? line : std::min(c.first_line, line);
        c.last_line = c.count == 0 ? line : std::max(c.last_line, line);
        c.count++;
    };
    if (op == Hit_Writeback_Inv_D) {
        count(ops->writeback_inv_d);
        if (model) model->write_back(line);
    } else if (op == Hit_Invalidate_I) {
        count(ops->invalidate_i);
        // A dirty line is only reported: a later write_back() still marks it fresh, so it needs
        // another Hit_Invalidate_I before execution enters.
        if (model && model->dirty(line))
            violations_.report(violation_kind::invalidate_before_writeback, line, pc);
        else if (model)
            model->invalidate_instructions(line);
    } else {
        // Hit_Writeback_D is counted here too, without a line range.
        ops->other++;
        // Hit_Writeback_D leaves the line valid, but memory has its bytes all the same.
        if (op == Hit_Writeback_D && model) model->write_back(line);
    }
}

} // namespace board
