// SPDX-License-Identifier: Apache-2.0
#include "chips/sequencer/sequencer_chip.hpp"

#include <array>
#include <stdexcept>
#include <utility>

#include "image/hex.hpp"

namespace orvel::chips::sequencer {
namespace {

// Builds a chip model from its parts and splits register accesses between the flash sequencer and
// the clock generator. The constructor maps the arrays, stores OFS1 and sets the first core clock.
// From then on an access is offered to the sequencer first and goes to the clock generator only if
// the sequencer declines it. The sequencer works through pointers to the arrays held here, so
// those must not move during its life.
const std::vector<FlashArray::BlockRun> code_blocks{{0x0, 0x2000}, {0x10000, 0x8000}};
const std::vector<FlashArray::BlockRun> data_blocks{{0x0, 0x40}};

}  // namespace

std::vector<FlashArray> code_flash_areas(std::uint32_t base, std::uint32_t upper_half_base, std::uint32_t area_size,
                                         BankMode mode) {
    std::vector<FlashArray> areas;
    // A linear chip has one area and upper_half_base is not used. In dual mode area_size counts
    // for each half, so 0x80000 gives 0x100000 bytes in all.
    if (mode == BankMode::linear) {
        areas.emplace_back("code flash", base, area_size, code_blocks);
    } else {
        areas.emplace_back("code flash lower half", base, area_size, code_blocks);
        areas.emplace_back("code flash upper half", upper_half_base, area_size, code_blocks);
    }
    return areas;
}

FlashArray data_flash_array(std::uint32_t base, std::uint32_t size) {
    return FlashArray("data flash", base, size, data_blocks);
}

// The member order matters: array_holding() and layout() look into the arrays while clock_ and
// sequencer_ are being built, so the arrays must be declared before both.
SequencerChip::SequencerChip(ChipParts parts)
    : ChipModel(parts.register_map),
      code_flash_(std::move(parts.code_flash)),
      code_config_(std::move(parts.code_config)),
      data_flash_(std::move(parts.data_flash)),
      data_config_(std::move(parts.data_config)),
      clock_(parts.clock_design, parts.clock, parts.main_osc_hz, parts.clock_timing,
             array_holding(parts.ofs1_address, 4).bytes(parts.ofs1_address, 4), parts.max_core_clock_hz, timeline(),
             violation_log()),
      sequencer_(parts.traits, layout(), parts.flash_control, parts.timing, clock_, timeline(), violation_log()) {
    for (FlashArray& area : code_flash_) attach(area);
    attach(code_config_);
    attach(data_flash_);
    if (data_config_) attach(*data_config_);
    // Lowest byte first, as the core reads a word: 0x12345678 is stored as 78 56 34 12.
    const std::array<std::uint8_t, 4> ofs1{static_cast<std::uint8_t>(parts.ofs1),
                                           static_cast<std::uint8_t>(parts.ofs1 >> 8),
                                           static_cast<std::uint8_t>(parts.ofs1 >> 16),
                                           static_cast<std::uint8_t>(parts.ofs1 >> 24)};
    array_holding(parts.ofs1_address, 4).overwrite(parts.ofs1_address, ofs1);
    // Comes after OFS1 is in its array, because OFS1 sets the HOCO frequency that the core clock
    // may be derived from.
    pace_core();
}

void SequencerChip::pace_core() {
    // No clock and a clock of 0 Hz both become 0 here, so one test sends either to the fastest
    // clock.
    const std::uint64_t hz = clock_.core_clock_hz().value_or(0);
    timeline().set_core_clock(hz != 0 ? hz : clock_.max_core_clock_hz());
}

FlashArray& SequencerChip::array_holding(std::uint32_t address, std::uint32_t length) {
    for (FlashArray& area : code_flash_)
        if (area.contains(address, length)) return area;
    for (FlashArray* array : {&code_config_, &data_flash_})
        if (array->contains(address, length)) return *array;
    if (data_config_ && data_config_->contains(address, length)) return *data_config_;
    throw std::invalid_argument("sequencer chip: no flash array holds " + hex(address));
}

FlashLayout SequencerChip::layout() {
    FlashLayout layout{{}, &code_config_, &data_flash_, data_config_ ? &*data_config_ : nullptr};
    for (FlashArray& area : code_flash_) layout.code_flash.push_back(&area);
    return layout;
}

std::uint32_t SequencerChip::read_register(const Register& reg, unsigned /*width*/) {
    std::uint32_t value = 0;
    return sequencer_.read(reg, value) ? value : clock_.read(reg);
}

void SequencerChip::write_register(const Register& reg, unsigned width, std::uint32_t value) {
    if (sequencer_.write(reg, width, value)) {
        // Closed from the first write that leaves read mode until read mode
        // is reached again.
        if (!sequencer_.arrays_readable()) set_arrays_readable(false);
    } else {
        clock_.write(reg, value);
        // A clock register write may change the core clock, so the emulated time is paced anew
        // after each one.
        pace_core();
    }
}

}  // namespace orvel::chips::sequencer
