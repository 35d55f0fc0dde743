// SPDX-License-Identifier: Apache-2.0
#include "chips/for_deliverable.hpp"

#include <string>

namespace orvel::chips {

high_performance::HpChipConfig hp_chip_config(const catalogue::high_performance_build& build) {
    high_performance::HpChipConfig config;
    // Any value other than size_2m falls to one_mb, and below any bank mode other than dual falls
    // to linear, so the 1 MB linear chip is the fallback.
    config.code_flash_size =
        build.code_flash == catalogue::CodeFlash::size_2m ? high_performance::CodeFlashSize::two_mb : high_performance::CodeFlashSize::one_mb;
    config.bank_mode = build.bank_mode == catalogue::BankMode::dual ? high_performance::BankMode::dual : high_performance::BankMode::linear;
    return config;
}

mid_range::MrChipConfig mr_chip_config(const catalogue::mid_range_build& build) {
    mid_range::MrChipConfig config;
    // There is no default label: a new MidRangeChips value needs its own case here, or config.kind
    // stays as MrChipConfig sets it up.
    switch (build.chips) {
        case catalogue::MidRangeChips::mardo_mekta_mivo_mirsa: config.kind = mid_range::ChipKind::mardo_mekta_mivo_mirsa; break;
        case catalogue::MidRangeChips::melko: config.kind = mid_range::ChipKind::melko; break;
        case catalogue::MidRangeChips::mulvo_mosna: config.kind = mid_range::ChipKind::mulvo_mosna; break;
    }
    // A zero in the build means that it gives no figure, so the default of MrChipConfig stays in
    // place, here and for the clock below.
    if (build.code_flash_size != 0) config.code_flash_size = build.code_flash_size;
    if (build.max_clock_hz != 0) config.max_core_clock_hz = build.max_clock_hz;
    config.bank_mode = build.bank_mode == catalogue::BankMode::dual ? mid_range::BankMode::dual : mid_range::BankMode::linear;
    return config;
}

low_power::LpChipConfig lp_chip_config(const catalogue::low_power_build& build) {
    low_power::LpChipConfig config;
    const bool lesta = build.chip == catalogue::LowPowerChip::lesta;
    config.variant = lesta ? low_power::Variant::lesta : low_power::Variant::lorin;
    // Start from the largest variant: 64 KB of code flash and 2 KB of data flash on lesta, 512 KB
    // and 8 KB otherwise.
    config.code_flash_size = lesta ? 0x10000 : 0x80000;
    config.data_flash_size = lesta ? 0x800 : 0x2000;
    // Only an erase region that starts below the configuration area is code flash, and then it
    // sets the size: 128 areas of 0x800 bytes would give 0x40000, or 256 KB. Builds that erase
    // nothing or start higher keep the size chosen above.
    if (build.erase_chip_areas != 0 && build.erase_chip_base < low_power::config_area_base)
        config.code_flash_size = build.erase_chip_areas * build.erase_chip_area_size;
    return config;
}

namespace {

// The clock a driver must change: the system clock from a 100 MHz main
// oscillator, too fast for programming on every chip, with MOCO stopped.
template <typename Config>
Config starting(Config config, ClockStart start) {
    // These values go into the config before the chip exists, so no register write and no write
    // protection is involved. With power_on the config passes through untouched.
    if (start == ClockStart::too_fast_to_program) {
        config.clock.sckscr = 3;
        config.clock.mococr = 1;
        config.main_osc_hz = too_fast_main_oscillator_hz;
    }
    return config;
}

}  // namespace

std::unique_ptr<ChipModel> make_chip(const catalogue::Deliverable& deliverable, ClockStart start) {
    // The first build pointer that is not null decides the chip family.
    if (deliverable.build.high_performance != nullptr) {
        return std::make_unique<high_performance::HpChip>(starting(hp_chip_config(*deliverable.build.high_performance), start));
    }
    if (deliverable.build.mid_range != nullptr) {
        return std::make_unique<mid_range::MrChip>(starting(mr_chip_config(*deliverable.build.mid_range), start));
    }
    if (deliverable.build.low_power != nullptr) {
        // The config needs a name here because the divider is set on top of what starting()
        // returns: 100 MHz halved is 50 MHz, within the limit of these cores.
        low_power::LpChipConfig config = starting(lp_chip_config(*deliverable.build.low_power), start);
        // These cores run at 64 MHz at most: the main oscillator halved.
        if (start == ClockStart::too_fast_to_program) config.clock.sckdivcr = 0x01000000;
        return std::make_unique<low_power::LpChip>(config);
    }
    // Reached only when all three build pointers are null.
    throw std::invalid_argument(std::string("no chip model for ") + deliverable.chip_name + " yet");
}

}  // namespace orvel::chips
