// SPDX-License-Identifier: Apache-2.0
// Flash programming algorithm of the mid-range flash sequencer: code flash,
// data flash and the configuration area of Mardo, Mekta, Mivo and Mirsa; the
// data flash of Melko; the configuration area of Mulvo and Mosna. One region
// is told from another by the address at run time. The build
// (ORVEL_IMAGE_BUILD) names the chips, which fixes the few things their
// variants do differently (named below), and what EraseChip erases.
#include <cstdint>

#include "catalogue/catalogue.hpp"
#include "drivers/mid_range/registers.hpp"
#include "drivers/sequencer/steps.hpp"
#include "frame/FlashOS.hpp"
#include "frame/build_served.hpp"
#include "frame/image_build.hpp"
#include "frame/static_base.hpp"
#include "frame/status.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using sequencer::ubyte_t, sequencer::udword_t, sequencer::uword_t;

using frame::Status;
using enum frame::Status;

constexpr catalogue::mid_range_build build = frame::image_build;
using catalogue::MidRangeChips;
using Served = frame::BuildServed;

// The differences between the chip groups; everything else is common.
constexpr bool mardo_to_mirsa = build.chips == MidRangeChips::mardo_mekta_mivo_mirsa;
constexpr bool mulvo_mosna = build.chips == MidRangeChips::mulvo_mosna;
// Init measures the system clock (dwICLKValue) and times its waits with
// Wait_us; the others time only the wait after starting MOCO (moco_wait),
// from the clock figure Init holds at that point.
constexpr bool measures_system_clock = mardo_to_mirsa;
// Init decodes the clock even when SOPCCR or OPCCR force a change; the
// others change at once.
constexpr bool decodes_clock_before_mode_check = mardo_to_mirsa;
// The 32 768 Hz sources are decoded (and then fail the range check), rather
// than changed from at once.
constexpr bool decodes_slow_sources = mardo_to_mirsa;
// PLL multiplier: (field + 1) / 2, else field + 1.
constexpr bool pll_multiplier_halved = mardo_to_mirsa;
// Flash clock divider: SCKDIVCR bits 30:28 as read again, else the whole top
// four bits of the saved value.
constexpr bool flash_divider_three_bits = mardo_to_mirsa;
// UnInit puts FPCKAR back, unlocks PRCR first and waits for the mode
// transitions; the others leave FPCKAR as Init set it and restore straight.
constexpr bool restores_fpckar = mardo_to_mirsa;
constexpr bool restore_unlocks_and_waits = mardo_to_mirsa;
// Data flash is blank-checked by the sequencer, else read directly.
constexpr bool data_flash_blank_check_command = mardo_to_mirsa;
constexpr bool has_fmeprot = !mulvo_mosna;

// The chip's registers (drivers/mid_range/registers.hpp).
using namespace chip_registers::mid_range;
using chip_registers::clocks::MOCO_HZ;
using chip_registers::clocks::SLOW_SOURCE_HZ;

// Address map.
constexpr udword_t CODE_FLASH = 0x00000000;
constexpr udword_t UPPER_HALF = 0x00200000;  // Melko code flash in dual bank mode
constexpr udword_t CONFIG_AREA = 0x0100A100;
constexpr udword_t DATA_FLASH = mulvo_mosna ? 0x40100000 : 0x08000000;
using OFS1 = Ofs1<mulvo_mosna ? OFS1_IN_CODE_FLASH : OFS1_IN_CONFIG_AREA>;

struct SequencerMap : SequencerRegisters {
    static constexpr udword_t data_flash_from = DATA_FLASH;
    // Sequencer addresses in code flash and data flash P/E mode.
    static constexpr udword_t code_address_mask = mardo_to_mirsa ? 0x000FFFFF : 0x00FFFFFF;
    static constexpr udword_t data_address_mask = mulvo_mosna ? 0x000FFFFF : 0x0FFFFFFF;
};
using Sequencer = sequencer::Steps<SequencerMap>;

constexpr uword_t DATA_BLOCKS = build.chips == MidRangeChips::melko ? 128 : 64;  // of sequencer::DATA_BLOCK bytes

// Write units.

// Clocks. No busy-wait cycle is taken as shorter than at the chip's fastest
// system clock (the family's fastest where the build names none); the
// Cortex-M33 and M4 issue one instruction a cycle.
constexpr udword_t FAMILY_ICLK_MAX = 240000000;
constexpr udword_t ICLK_MAX = build.max_clock_hz != 0 ? build.max_clock_hz : FAMILY_ICLK_MAX;
[[gnu::always_inline]] inline void busy_wait_us(udword_t clock, udword_t us) {
    sequencer::busy_wait_us<ICLK_MAX, 2>(clock, us);
}
constexpr udword_t FLASH_CLOCK_MIN = 4000000;
constexpr udword_t FLASH_CLOCK_MAX = mulvo_mosna ? 60000000 : 50000000;
// OFS1 HOCO field 0, and a step of the field (all set: no usable HOCO frequency).
constexpr udword_t HOCO_LOWEST_HZ = OFS1::HOCO_HZ[0];
constexpr udword_t HOCO_STEP_HZ = OFS1::HOCO_HZ[1] - OFS1::HOCO_HZ[0];
static_assert(OFS1::HOCO_HZ[2] - OFS1::HOCO_HZ[1] == OFS1::HOCO_HZ[1] - OFS1::HOCO_HZ[0] &&
                  OFS1::HOCO_HZ[OFS1::HOCO_FREQUENCY::max] == 0,
              "the HOCO frequency rises in even steps, the field all set gives none");
constexpr udword_t OFS1_HOCO_FIELD = OFS1::HOCO_FREQUENCY::mask;
constexpr udword_t CLEAR_CLOCK_DIVIDERS = SCKDIVCR::SYSTEM::mask | SCKDIVCR::FLASH::mask;
constexpr udword_t MOCO_START_WAIT_US = 15;
constexpr udword_t HOCO_STABLE_POLL_US = 65;

// Index of each saved register in s_udwClockUserVal.
enum reg_data : ubyte_t {
    PRCR_I,
    SCKSCR_I,
    SCKDIVCR_I,
    PLLCCR_I,
    HOCOCR_I,
    MOCOCR_I,
    SOPCCR_I,
    OPCCR_I,
    FPCKAR_I,
    OFS1_I,
    FWEPROR_I,
    FMEPROT_I,  // not on Mulvo and Mosna
};
constexpr ubyte_t REG_MAX = has_fmeprot ? FMEPROT_I + 1 : FMEPROT_I;

// The image's static data, at the static base. Only the chips whose Init
// measures the system clock keep a figure of it.
template <bool with_system_clock>
struct StaticsOf {
    udword_t zero_word;                   // offset 0: the image's initialised word
    udword_t s_udwClockUserVal[REG_MAX];  // registers as Init found them
};
template <>
struct StaticsOf<true> {
    udword_t zero_word;
    udword_t dwICLKValue;  // system clock that Wait_us assumes
    udword_t s_udwClockUserVal[REG_MAX];
};
using Statics = StaticsOf<measures_system_clock>;
ORVEL_IMAGE_STATICS(Statics);

[[gnu::always_inline]] inline Statics& s() { return frame::statics<Statics>(); }
// Named only where measures_system_clock holds.
template <bool with_system_clock = measures_system_clock>
[[gnu::always_inline]] inline udword_t& dwICLKValue() {
    return frame::statics<StaticsOf<with_system_clock>>().dwICLKValue;
}
[[gnu::always_inline]] inline udword_t saved(reg_data r) { return s().s_udwClockUserVal[r]; }

// Busy wait of about us microseconds at dwICLKValue.
[[gnu::noinline]] void Wait_us(udword_t us) {
    if constexpr (measures_system_clock) busy_wait_us(dwICLKValue(), us);
}

// About 15 us after MOCO has been started. Neither clock figure that Init
// holds here, the host's clock or the flash clock, bounds the core clock (the
// PLL may run it faster): the wait counts at the chip's fastest clock, the
// faster figure.
[[gnu::always_inline]] inline void moco_wait() { busy_wait_us(ICLK_MAX, MOCO_START_WAIT_US); }

using sequencer::mhz_rounded_up;

[[gnu::always_inline]] inline bool hoco_usable() { return (saved(OFS1_I) & OFS1_HOCO_FIELD) != OFS1_HOCO_FIELD; }
[[gnu::always_inline]] inline udword_t hoco_hz() {
    return HOCO_LOWEST_HZ + ((saved(OFS1_I) & OFS1_HOCO_FIELD) >> OFS1::HOCO_FREQUENCY::position) * HOCO_STEP_HZ;
}

[[gnu::always_inline]] inline bool mode_forbids_programming() {
    return (saved(SOPCCR_I) & SOPCCR::MODE::mask) != 0 || (saved(OPCCR_I) & OPCCR::MODE::mask) != 0;
}

[[gnu::always_inline]] inline void saveModeAndClock() {
    udword_t* v = s().s_udwClockUserVal;
    v[PRCR_I] = PRCR::read();
    v[SCKSCR_I] = SCKSCR::read();
    v[SCKDIVCR_I] = SCKDIVCR::read();
    v[PLLCCR_I] = PLLCCR::read();
    v[HOCOCR_I] = HOCOCR::read();
    v[MOCOCR_I] = MOCOCR::read();
    v[SOPCCR_I] = SOPCCR::read();
    v[OPCCR_I] = OPCCR::read();
    if constexpr (restores_fpckar) {
        v[FPCKAR_I] = FPCKAR::read();
    } else {
        static_cast<void>(FPCKAR::read());
    }
#pragma GCC diagnostic push
// Mulvo and Mosna keep OFS1 at 0x404, an address GCC takes for an offset from a null pointer.
#pragma GCC diagnostic ignored "-Warray-bounds"
    v[OFS1_I] = OFS1::read();
#pragma GCC diagnostic pop
    v[FWEPROR_I] = FWEPROR::read();
    if constexpr (has_fmeprot) v[FMEPROT_I] = FMEPROT::read();
}

// success when the present clock allows programming; *udwp_clk then holds
// the flash clock. failure when the clock must be changed; *udwp_clk holds
// the flash clock when it was decoded, else still the host's figure.
[[nodiscard, gnu::always_inline]] inline Status check_clock_and_mode(udword_t* udwp_clk) {
    udword_t dividers = saved(SCKDIVCR_I);
    if constexpr (decodes_clock_before_mode_check) {
        dividers = SCKDIVCR::read();
    } else {
        if (mode_forbids_programming()) return failure;
    }
    udword_t source;
    switch (saved(SCKSCR_I)) {
        case SCKSCR::HOCO:
            if (!hoco_usable()) return failure;
            source = hoco_hz();
            break;
        case SCKSCR::MOCO:
            source = MOCO_HZ;
            break;
        case SCKSCR::MAIN_OSC:
            source = *udwp_clk;
            break;
        case SCKSCR::LOCO:
        case SCKSCR::SUBCLOCK:
            if constexpr (!decodes_slow_sources) return failure;
            source = SLOW_SOURCE_HZ;
            break;
        case SCKSCR::PLL: {
            const udword_t pllccr = saved(PLLCCR_I);
            udword_t input = *udwp_clk;
            if ((pllccr & PLLCCR::FROM_HOCO::mask) != 0) {
                if (!hoco_usable()) return failure;
                input = hoco_hz();
            }
            udword_t multiplier = PLLCCR::MULTIPLIER::of(pllccr) + 1;
            if constexpr (pll_multiplier_halved) multiplier >>= 1;
            // No PLL runs at 4 GHz: a product beyond 32 bits is an unusable
            // setting, not a clock to wrap into a plausible figure.
            const std::uint64_t output = std::uint64_t{input / (PLLCCR::DIVIDER::of(pllccr) + 1)} * multiplier;
            if (output > 0xFFFFFFFF) return failure;
            source = static_cast<udword_t>(output);
            break;
        }
        default:
            return failure;
    }
    udword_t flash_divider = dividers >> SCKDIVCR::FLASH::position;
    if constexpr (flash_divider_three_bits) flash_divider &= SCKDIVCR::FLASH::max;
    if constexpr (measures_system_clock) dwICLKValue() = source >> SCKDIVCR::SYSTEM::of(dividers);
    const udword_t flash_clock = source >> flash_divider;
    *udwp_clk = flash_clock;
    if constexpr (decodes_clock_before_mode_check) {
        if (mode_forbids_programming()) return failure;
    }
    return flash_clock < FLASH_CLOCK_MIN || flash_clock > FLASH_CLOCK_MAX ? failure : success;
}

// Leaves the low-power modes and switches the system clock to HOCO, or to
// MOCO when OFS1 gives no HOCO frequency, both undivided; *udwp_clk := the
// new clock.
[[gnu::always_inline]] inline void change_clock_and_mode(udword_t* udwp_clk) {
    PRCR::write_keyed(PRCR::CLOCK_AND_MODE);
    if ((saved(SOPCCR_I) & SOPCCR::MODE::mask) != 0) {
        SOPCCR::write(0);
        while ((SOPCCR::read() & SOPCCR::TRANSITION::mask) != 0) {
        }
    }
    if ((saved(OPCCR_I) & OPCCR::MODE::mask) != 0) {
        OPCCR::write(0);
        while ((OPCCR::read() & OPCCR::TRANSITION::mask) != 0) {
        }
    }
    udword_t new_clock;
    if (!hoco_usable()) {
        if (saved(SCKSCR_I) != SCKSCR::MOCO) {
            if (saved(MOCOCR_I) == MOCOCR::STOPPED) {
                MOCOCR::write(0);
                if constexpr (measures_system_clock) {
                    Wait_us(MOCO_START_WAIT_US);
                } else {
                    moco_wait();
                }
            }
            SCKSCR::write(SCKSCR::MOCO);
        }
        new_clock = MOCO_HZ;
    } else {
        if (saved(SCKSCR_I) != SCKSCR::HOCO) {
            if (saved(HOCOCR_I) == HOCOCR::STOPPED) {
                HOCOCR::write(0);
                while ((OSCSF::read() & OSCSF::HOCO_STABLE::mask) == 0) {
                    if constexpr (measures_system_clock) Wait_us(HOCO_STABLE_POLL_US);
                }
            }
            SCKSCR::write(SCKSCR::HOCO);
        }
        new_clock = hoco_hz();
    }
    SCKDIVCR::write(SCKDIVCR::read() & ~CLEAR_CLOCK_DIVIDERS);
    *udwp_clk = new_clock;
    if constexpr (measures_system_clock) dwICLKValue() = new_clock;
}

[[gnu::always_inline]] inline void restore_clock_and_mode() {
    if constexpr (restore_unlocks_and_waits) PRCR::write_keyed(PRCR::CLOCK_AND_MODE);
    SCKDIVCR::write(saved(SCKDIVCR_I));
    SCKSCR::write(static_cast<uword_t>(saved(SCKSCR_I)));
    HOCOCR::write(static_cast<ubyte_t>(saved(HOCOCR_I)));
    MOCOCR::write(static_cast<ubyte_t>(saved(MOCOCR_I)));
    OPCCR::write(static_cast<ubyte_t>(saved(OPCCR_I)));
    if constexpr (restore_unlocks_and_waits) {
        while ((OPCCR::read() & OPCCR::TRANSITION::mask) != 0) {
        }
    }
    SOPCCR::write(static_cast<ubyte_t>(saved(SOPCCR_I)));
    if constexpr (restore_unlocks_and_waits) {
        while ((SOPCCR::read() & SOPCCR::TRANSITION::mask) != 0) {
        }
    }
    FWEPROR::write(static_cast<ubyte_t>(saved(FWEPROR_I)));
    PRCR::write_keyed(static_cast<ubyte_t>(saved(PRCR_I)));
    if constexpr (has_fmeprot) FMEPROT::write_keyed(static_cast<ubyte_t>(saved(FMEPROT_I)));
}

}  // namespace

extern "C" {

int Init(udword_t /*adr*/, udword_t clk, udword_t /*fnc*/) {
    if constexpr (measures_system_clock) dwICLKValue() = ICLK_MAX;
    saveModeAndClock();
    if (check_clock_and_mode(&clk) != success) change_clock_and_mode(&clk);
    if constexpr (has_fmeprot) {
        if ((saved(FMEPROT_I) & FMEPROT::PROTECTED::mask) != 0) FMEPROT::write_keyed(0x00);
    }
    FWEPROR::write(FWEPROR::PERMITTED);
    const ubyte_t ub_mhz_clk = mhz_rounded_up(clk);
    FPCKAR::write_keyed(ub_mhz_clk);
    return Sequencer::ilgl_chk();
}

int UnInit(udword_t /*fnc*/) {
    if constexpr (restores_fpckar) FPCKAR::write_keyed(static_cast<ubyte_t>(saved(FPCKAR_I)));
    Sequencer::enter_read_mode();
    restore_clock_and_mode();
    // Whatever runs next may read the flash: read mode must have been reached.
    Sequencer::wait_read_mode();
    return success;
}

int EraseSector(udword_t adr) {
    if (Served::check(adr, 1) != success) return failure;
    // The configuration area, and everything from there up to data flash, is
    // not erased by this driver.
    if (adr >= CONFIG_AREA && adr < DATA_FLASH) return success;
    return Sequencer::erase_block(Sequencer::pe_mode_entry(adr));
}

int EraseChip() {
    if constexpr (build.configuration_area) {
        return success;
    } else {
        constexpr bool dual = build.bank_mode == catalogue::BankMode::dual;
        constexpr udword_t area_size = dual ? build.code_flash_size / 2 : build.code_flash_size;
        return Sequencer::erase_chip<CODE_FLASH, area_size, dual ? UPPER_HALF : 0, DATA_BLOCKS>();
    }
}

int ProgramPage(udword_t adr, udword_t sz, ubyte_t* buf) {
    if (Served::check(adr, sz) != success) return failure;
    // The write unit is the region's; the range lies in one memory, so in one region.
    return Sequencer::program_page(adr, sz, buf, [](Sequencer::Page& page) {
        if (page.adr < CONFIG_AREA) return page.program_units<sequencer::CODE_UNIT, false>();
        if (page.adr < DATA_FLASH) return page.program_units<sequencer::CONFIG_UNIT, true>();
        return page.program_units<sequencer::DATA_UNIT, false>();
    });
}

}  // extern "C"

namespace {
// Verify's read-back, apart from the entry point, so that the range check
// runs before the read buffer is on the stack.
[[gnu::noinline]] udword_t verify_served(udword_t adr, udword_t sz, const ubyte_t* buf) {
    return Sequencer::verify(adr, sz, buf);
}
}  // namespace

extern "C" {

udword_t Verify(udword_t adr, udword_t sz, ubyte_t* buf) {
    if (Served::check(adr, sz) != success) return drivers::verify_failure(adr, sz);
    return verify_served(adr, sz, buf);
}

int BlankCheck(udword_t adr, udword_t sz, ubyte_t pat) {
    if (Served::check(adr, sz) != success) return failure;
    if constexpr (data_flash_blank_check_command) {
        if (adr >= DATA_FLASH) {
            if (sz == 0) return success;  // an empty range is blank; no command for it
            return Sequencer::blank_check_command(adr, sz);
        }
    }
    Sequencer::enter_read_mode();
    Sequencer::wait_read_mode();
    return sequencer::compare_with_pattern(adr, sz, pat);
}

}  // extern "C"
