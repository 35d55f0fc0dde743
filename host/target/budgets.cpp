// SPDX-License-Identifier: Apache-2.0
#include "target/budgets.hpp"

#include <algorithm>
#include <cstddef>

#include "image/flash_device.hpp"

namespace orvel::target {

emu::Budget budget_of_ms(std::uint64_t timeout_ms) {
    return emu::Budget(timeout_ms * instructions_per_ms, timeout_ms * picoseconds_per_ms);
}

std::uint64_t chip_erase_timeout_ms(const FlashDevice& record) {
    // Widening toErase first makes the product 64-bit, and a record without sectors counts as one:
    // 100 ms and 8 sectors give 100 * 8 * 4 = 3200 ms.
    return std::uint64_t{record.toErase} * std::max<std::size_t>(image::sectors_of(record).size(), 1) * 4;
}

RecordBudgets record_budgets(const FlashDevice& record) {
    // Computed once, so the budget and the reported milliseconds agree.
    const std::uint64_t chip_erase_ms = chip_erase_timeout_ms(record);
    return {budget_of_ms(record.toProg), budget_of_ms(record.toErase), budget_of_ms(chip_erase_ms), chip_erase_ms};
}

}  // namespace orvel::target
