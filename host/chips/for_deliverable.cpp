// SPDX-License-Identifier: Apache-2.0
#include "chips/for_deliverable.hpp"

#include <string>

namespace orvel::chips {

hp::HpChipConfig hp_chip_config(const catalogue::high_performance_build& build) {
    hp::HpChipConfig config;
    config.code_flash_size =
        build.code_flash == catalogue::CodeFlash::size_2m ? hp::CodeFlashSize::two_mb : hp::CodeFlashSize::one_mb;
    config.bank_mode = build.bank_mode == catalogue::BankMode::dual ? hp::BankMode::dual : hp::BankMode::linear;
    return config;
}

mr::MrChipConfig mr_chip_config(const catalogue::mid_range_build& build) {
    mr::MrChipConfig config;
    switch (build.chips) {
        case catalogue::MidRangeChips::mardo_mekta_mivo_mirsa: config.kind = mr::ChipKind::mardo_mekta_mivo_mirsa; break;
        case catalogue::MidRangeChips::melko: config.kind = mr::ChipKind::melko; break;
        case catalogue::MidRangeChips::mulvo_mosna: config.kind = mr::ChipKind::mulvo_mosna; break;
    }
    if (build.code_flash_size != 0) config.code_flash_size = build.code_flash_size;
    if (build.max_clock_hz != 0) config.max_core_clock_hz = build.max_clock_hz;
    config.bank_mode = build.bank_mode == catalogue::BankMode::dual ? mr::BankMode::dual : mr::BankMode::linear;
    return config;
}

lp::LpChipConfig lp_chip_config(const catalogue::low_power_build& build) {
    lp::LpChipConfig config;
    const bool lesta = build.chip == catalogue::LowPowerChip::lesta;
    config.variant = lesta ? lp::Variant::lesta : lp::Variant::lorin;
    config.code_flash_size = lesta ? 0x10000 : 0x80000;
    config.data_flash_size = lesta ? 0x800 : 0x2000;
    if (build.erase_chip_areas != 0 && build.erase_chip_base < lp::config_area_base)
        config.code_flash_size = build.erase_chip_areas * build.erase_chip_area_size;
    return config;
}

namespace {

// The clock a driver must change: the system clock from a 100 MHz main
// oscillator, too fast for programming on every chip, with MOCO stopped.
template <typename Config>
Config starting(Config config, ClockStart start) {
    if (start == ClockStart::too_fast_to_program) {
        config.clock.sckscr = 3;
        config.clock.mococr = 1;
        config.main_osc_hz = too_fast_main_oscillator_hz;
    }
    return config;
}

}  // namespace

std::unique_ptr<ChipModel> make_chip(const catalogue::Deliverable& deliverable, ClockStart start) {
    if (deliverable.build.high_performance != nullptr) {
        return std::make_unique<hp::HpChip>(starting(hp_chip_config(*deliverable.build.high_performance), start));
    }
    if (deliverable.build.mid_range != nullptr) {
        return std::make_unique<mr::MrChip>(starting(mr_chip_config(*deliverable.build.mid_range), start));
    }
    if (deliverable.build.low_power != nullptr) {
        lp::LpChipConfig config = starting(lp_chip_config(*deliverable.build.low_power), start);
        // These cores run at 64 MHz at most: the main oscillator halved.
        if (start == ClockStart::too_fast_to_program) config.clock.sckdivcr = 0x01000000;
        return std::make_unique<lp::LpChip>(config);
    }
    throw std::invalid_argument(std::string("no chip model for ") + deliverable.chip_name + " yet");
}

}  // namespace orvel::chips
