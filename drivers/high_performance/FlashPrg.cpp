// SPDX-License-Identifier: Apache-2.0
// Flash programming algorithm of the high-performance flash sequencer
// (Holva, Hadro, Hutsi, Hemli, Hevra): code flash (linear, or either half of
// the dual bank), data flash and both configuration areas. One region is
// told from another by the address at run time; the build (ORVEL_IMAGE_BUILD)
// changes only what EraseChip erases.
#include <cstdint>

#include "catalogue/catalogue.hpp"
#include "drivers/high_performance/registers.hpp"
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

constexpr catalogue::high_performance_build build = frame::image_build;
using Served = frame::BuildServed;

// The chip's registers (drivers/high_performance/registers.hpp).
using namespace chip_registers::high_performance;
using chip_registers::clocks::MOCO_HZ;
using chip_registers::clocks::SLOW_SOURCE_HZ;

// Address map.
constexpr udword_t CODE_FLASH_LOWER = 0x02000000;
constexpr udword_t CODE_FLASH_UPPER = 0x02200000;
constexpr udword_t CODE_CONFIG_AREA = 0x0300A100;
constexpr udword_t DATA_FLASH = 0x27000000;  // from here (top byte above 0x26) data flash P/E mode
constexpr udword_t DATA_FLASH_LAST = 0x2703004F;  // last address served by erase and blank-check commands
constexpr udword_t DATA_CONFIG_FROM = 0x27030050;

struct SequencerMap : SequencerRegisters {
    static constexpr udword_t data_flash_from = DATA_FLASH;
    static constexpr udword_t code_address_mask = 0x0FFFFFFF;  // bits 31:28 cleared
    static constexpr udword_t data_address_mask = 0xFFFFFFFF;  // the address unchanged
};
using Sequencer = sequencer::Steps<SequencerMap>;

constexpr uword_t DATA_BLOCKS = 192;  // of sequencer::DATA_BLOCK bytes

// Write units.

// Clocks. The chips' fastest system clock is the figure of every delay
// until the real clock is known.
constexpr udword_t ICLK_MAX = 240000000;
constexpr udword_t ICLK_BEFORE_MEASURED = ICLK_MAX;
// The Cortex-M85 issues up to two instructions a cycle.
constexpr udword_t HALF_CYCLES_PER_INSTRUCTION = 1;
constexpr udword_t FLASH_CLOCK_MIN = 4000000;
constexpr udword_t FLASH_CLOCK_MAX = 60000000;
// Bit h set: OFS1 HOCO field h is usable.
constexpr ubyte_t HOCO_VALID_MASK = [] {
    ubyte_t mask = 0;
    for (unsigned field = 0; field <= OFS1::HOCO_FREQUENCY::max; ++field) {
        if (OFS1::HOCO_HZ[field] != 0) mask = static_cast<ubyte_t>(mask | 1u << field);
    }
    return mask;
}();
// A switch to MOCO keeps the other dividers.
constexpr udword_t KEEP_OTHER_DIVIDERS = ~(SCKDIVCR::SYSTEM::mask | SCKDIVCR::FLASH::mask);
constexpr udword_t MOCO_START_WAIT_US = 15;
constexpr udword_t HOCO_STABLE_POLL_US = 65;

// HOCO frequency in whole MHz by OFS1 HOCO field (field 0's in the unusable slots).
constexpr udword_t HZ_PER_MHZ = 1000000;
constexpr ubyte_t hoco_mhz(unsigned field) {
    return static_cast<ubyte_t>((OFS1::HOCO_HZ[field] != 0 ? OFS1::HOCO_HZ[field] : OFS1::HOCO_HZ[0]) / HZ_PER_MHZ);
}
constexpr ubyte_t HOCO_MHZ[8] = {hoco_mhz(0), hoco_mhz(1), hoco_mhz(2), hoco_mhz(3),
                                 hoco_mhz(4), hoco_mhz(5), hoco_mhz(6), hoco_mhz(7)};

// Index of each saved register in s_udwClockUserVal.
enum reg_data : ubyte_t {
    PRCR_I,
    SCKSCR_I,
    SCKDIVCR_I,
    PLLCCR_I,
    PLLCCR2_I,
    HOCOCR_I,
    MOCOCR_I,
    OPCCR_I,
    FPCKAR_I,
    OFS1_I,
    FWEPROR_I,
    FMEPROT_I,
    FCKMHZ_I,
    REG_MAX
};

// The image's static data, at the static base.
struct Statics {
    udword_t zero_word;                 // offset 0: the image's initialised word
    udword_t dwFCKMHZChgFlg;            // FCKMHZ written before the clock falls, restored before it rises
    udword_t dwICLKValue;               // system clock that Wait_us assumes
    udword_t s_udwClockUserVal[REG_MAX];  // registers as Init found them
};
ORVEL_IMAGE_STATICS(Statics);

[[gnu::always_inline]] inline Statics& s() { return frame::statics<Statics>(); }
[[gnu::always_inline]] inline udword_t saved(reg_data r) { return s().s_udwClockUserVal[r]; }

// The HOCO field of the saved OFS1, and whether it gives a HOCO frequency.
[[gnu::always_inline]] inline udword_t ofs1_hoco_field() { return OFS1::HOCO_FREQUENCY::of(saved(OFS1_I)); }
[[gnu::always_inline]] inline bool hoco_usable(udword_t field) { return ((HOCO_VALID_MASK >> field) & 1) != 0; }
[[gnu::always_inline]] inline udword_t hoco_hz(udword_t field) { return HOCO_MHZ[field] * HZ_PER_MHZ; }

// Busy wait of about us microseconds at dwICLKValue.
[[gnu::noinline]] void Wait_us(udword_t us) {
    sequencer::busy_wait_us<ICLK_MAX, HALF_CYCLES_PER_INSTRUCTION>(s().dwICLKValue, us);
}

using sequencer::mhz_rounded_up;

[[gnu::always_inline]] inline void set_fckmhz(udword_t hz) { FCKMHZ::write(mhz_rounded_up(hz)); }

// A 4-bit divider field of SCKDIVCR applied to a source clock.
[[gnu::always_inline]] inline udword_t divided(udword_t source, udword_t field) {
    if ((field & 8) == 0) return source >> field;
    return source / (3u << (field - 8));
}

[[gnu::always_inline]] inline void saveModeAndClock() {
    udword_t* v = s().s_udwClockUserVal;
    v[PRCR_I] = PRCR::read();
    v[SCKSCR_I] = SCKSCR::read();
    v[SCKDIVCR_I] = SCKDIVCR::read();
    v[PLLCCR_I] = PLLCCR::read();
    v[PLLCCR2_I] = PLLCCR2::read();
    v[HOCOCR_I] = HOCOCR::read();
    v[MOCOCR_I] = MOCOCR::read();
    v[OPCCR_I] = OPCCR::read();
    v[FPCKAR_I] = FPCKAR::read();
    v[OFS1_I] = OFS1::read();
    v[FWEPROR_I] = FWEPROR::read();
    v[FMEPROT_I] = FMEPROT::read();
    v[FCKMHZ_I] = FCKMHZ::read();
}

[[gnu::always_inline]] inline void unprotect_pe_entry() {
    if ((saved(FMEPROT_I) & FMEPROT::PROTECTED::mask) != 0) FMEPROT::write_keyed(0x00);
}

// success when the present clock allows programming: then *udwp_clk holds
// the flash clock, FCKMHZ is set and P/E entry unprotected. Otherwise
// *udwp_clk holds the flash clock (or the host's figure when the source is
// unusable) for the change.
[[nodiscard, gnu::always_inline]] inline Status check_clock_and_mode(udword_t* udwp_clk) {
    const udword_t field = ofs1_hoco_field();
    const bool hoco_valid = hoco_usable(field);
    const udword_t hoco = hoco_hz(field);
    udword_t source;
    switch (saved(SCKSCR_I)) {
        case SCKSCR::HOCO:
            if (!hoco_valid) return failure;
            source = hoco;
            break;
        case SCKSCR::MOCO:
            source = MOCO_HZ;
            break;
        case SCKSCR::MAIN_OSC:
            source = *udwp_clk;
            break;
        case SCKSCR::SUBCLOCK:
            source = SLOW_SOURCE_HZ;
            break;
        case SCKSCR::PLL: {
            const udword_t pllccr = saved(PLLCCR_I);
            udword_t input = *udwp_clk;
            if ((pllccr & PLLCCR::FROM_HOCO::mask) != 0) {
                if (!hoco_valid) return failure;
                input = hoco;
            }
            // input / divider × multiplier is the PLL's own oscillator, which
            // no chip runs at 4 GHz: a product beyond 32 bits is an unusable
            // setting, not a clock to wrap into a plausible figure.
            const std::uint64_t oscillator =
                std::uint64_t{input / (PLLCCR::DIVIDER::of(pllccr) + 1)} *
                (((pllccr >> PLLCCR::MULTIPLIER::position) + 1) >> 1);  // the field is the top byte
            if (oscillator > 0xFFFFFFFF) return failure;
            source = static_cast<udword_t>(oscillator) / (PLLCCR2::DIVIDER::of(saved(PLLCCR2_I)) + 1);
            break;
        }
        default:
            return failure;
    }
    const udword_t dividers = SCKDIVCR::read();
    const udword_t flash_clock = divided(source, SCKDIVCR::FLASH::of(dividers));
    s().dwICLKValue = divided(source, SCKDIVCR::SYSTEM::of(dividers));
    *udwp_clk = flash_clock;
    if ((saved(OPCCR_I) & OPCCR::MODE::mask) != 0 || flash_clock < FLASH_CLOCK_MIN ||
        flash_clock > FLASH_CLOCK_MAX) {
        return failure;
    }
    set_fckmhz(flash_clock);
    unprotect_pe_entry();
    return success;
}

// Whether the clock can be changed: to MOCO, or to a HOCO of a frequency
// OFS1 gives. Tested before anything is written, so that the core never
// runs from an oscillator of unknown frequency.
[[gnu::always_inline]] inline bool clock_can_change() {
    const udword_t field = ofs1_hoco_field();
    return field == OFS1::MOCO_FALLBACK || hoco_usable(field);
}

// Switches the system clock to MOCO or HOCO (clock_can_change holds).
[[gnu::always_inline]] inline void change_clock_and_mode(udword_t* udwp_clk) {
    const udword_t field = ofs1_hoco_field();
    const bool to_moco = field == OFS1::MOCO_FALLBACK;
    PRCR::write_keyed(PRCR::CLOCK_AND_MODE);
    const udword_t old_clock = *udwp_clk;
    s().dwFCKMHZChgFlg = old_clock > FLASH_CLOCK_MAX ? 1 : 0;
    if (s().dwFCKMHZChgFlg == 0) set_fckmhz(old_clock);
    if ((saved(OPCCR_I) & OPCCR::MODE::mask) != 0) {
        OPCCR::write(0);
        while ((OPCCR::read() & OPCCR::TRANSITION::mask) != 0) {
        }
    }
    udword_t new_clock;
    if (to_moco) {
        if (saved(SCKSCR_I) != SCKSCR::MOCO) {
            if (saved(MOCOCR_I) == MOCOCR::STOPPED) {
                MOCOCR::write(0);
                Wait_us(MOCO_START_WAIT_US);
            }
            SCKSCR::write(SCKSCR::MOCO);
        }
        SCKDIVCR::write(SCKDIVCR::read() & KEEP_OTHER_DIVIDERS);
        new_clock = MOCO_HZ;
    } else {
        if (saved(SCKSCR_I) != SCKSCR::HOCO) {
            if (saved(HOCOCR_I) == HOCOCR::STOPPED) {
                HOCOCR::write(0);
                while ((OSCSF::read() & OSCSF::HOCO_STABLE::mask) == 0) Wait_us(HOCO_STABLE_POLL_US);
            }
            SCKSCR::write(SCKSCR::HOCO);
        }
        SCKDIVCR::write(SCKDIVCR::read() & KEEP_OTHER_DIVIDERS);
        new_clock = hoco_hz(field);
    }
    // The sequencer must learn the new clock whatever the order above.
    set_fckmhz(new_clock);
    unprotect_pe_entry();
    *udwp_clk = new_clock;
    s().dwICLKValue = new_clock;
}

}  // namespace

extern "C" {

int Init(udword_t /*adr*/, udword_t clk, udword_t /*fnc*/) {
    s().dwICLKValue = ICLK_BEFORE_MEASURED;
    s().dwFCKMHZChgFlg = 0;
    saveModeAndClock();
    if (check_clock_and_mode(&clk) != success) {
        if (!clock_can_change()) {
            s().dwICLKValue = clk;
            return failure;
        }
        change_clock_and_mode(&clk);
    }
    FWEPROR::write(FWEPROR::PERMITTED);
    FPCKAR::write_keyed(mhz_rounded_up(clk));
    return Sequencer::ilgl_chk();
}

int UnInit(udword_t /*fnc*/) {
    FPCKAR::write_keyed(static_cast<ubyte_t>(saved(FPCKAR_I)));
    Sequencer::enter_read_mode();
    const bool fckmhz_first = s().dwFCKMHZChgFlg == 1;
    if (fckmhz_first) FCKMHZ::write(static_cast<ubyte_t>(saved(FCKMHZ_I)));
    PRCR::write_keyed(PRCR::CLOCK_AND_MODE);
    SCKDIVCR::write(saved(SCKDIVCR_I));
    SCKSCR::write(static_cast<uword_t>(saved(SCKSCR_I)));
    HOCOCR::write(static_cast<ubyte_t>(saved(HOCOCR_I)));
    MOCOCR::write(static_cast<ubyte_t>(saved(MOCOCR_I)));
    OPCCR::write(static_cast<ubyte_t>(saved(OPCCR_I)));
    while ((OPCCR::read() & OPCCR::TRANSITION::mask) != 0) {
    }
    if (!fckmhz_first) FCKMHZ::write(static_cast<ubyte_t>(saved(FCKMHZ_I)));
    FWEPROR::write(static_cast<ubyte_t>(saved(FWEPROR_I)));
    FMEPROT::write_keyed(static_cast<ubyte_t>(saved(FMEPROT_I)));
    PRCR::write_keyed(static_cast<ubyte_t>(saved(PRCR_I)));
    // Whatever runs next may read the flash: read mode must have been reached.
    Sequencer::wait_read_mode();
    return success;
}

int EraseSector(udword_t adr) {
    if (Served::check(adr, 1) != success) return failure;
    // Configuration areas, and everything from there up but data flash, are
    // not erased by this driver.
    if (adr >= CODE_CONFIG_AREA && adr - DATA_FLASH > DATA_FLASH_LAST - DATA_FLASH) return success;
    return Sequencer::erase_block(Sequencer::pe_mode_entry(adr));
}

int EraseChip() {
    if constexpr (build.configuration_area) {
        return success;
    } else {
        constexpr bool dual = build.bank_mode == catalogue::BankMode::dual;
        constexpr udword_t area_size = build.code_flash == catalogue::CodeFlash::size_1m
                                           ? (dual ? 0x80000 : 0x100000)
                                           : (dual ? 0xF8000 : 0x1F8000);
        constexpr bool both_halves = dual && build.halves == catalogue::Halves::both;
        constexpr udword_t first_area =
            dual && build.halves == catalogue::Halves::upper ? CODE_FLASH_UPPER : CODE_FLASH_LOWER;
        return Sequencer::erase_chip<first_area, area_size, both_halves ? CODE_FLASH_UPPER : 0, DATA_BLOCKS>();
    }
}

int ProgramPage(udword_t adr, udword_t sz, ubyte_t* buf) {
    if (Served::check(adr, sz) != success) return failure;
    // The write unit is the region's; the range lies in one memory, so in one region.
    return Sequencer::program_page(adr, sz, buf, [](Sequencer::Page& page) {
        if (page.adr < CODE_CONFIG_AREA) return page.program_units<sequencer::CODE_UNIT, false>();
        if (page.adr >= DATA_FLASH && page.adr < DATA_CONFIG_FROM) {
            return page.program_units<sequencer::DATA_UNIT, false>();
        }
        // either configuration area
        return page.program_units<sequencer::CONFIG_UNIT, true>();
    });
}

udword_t Verify(udword_t adr, udword_t sz, ubyte_t* buf) {
    if (Served::check(adr, sz) != success) return drivers::verify_failure(adr, sz);
    return Sequencer::verify(adr, sz, buf);
}

int BlankCheck(udword_t adr, udword_t sz, ubyte_t pat) {
    if (Served::check(adr, sz) != success) return failure;
    Sequencer::enter_read_mode();
    Sequencer::wait_read_mode();
    if (sz == 0) return success;  // an empty range is blank; no command for it
    if (adr >= DATA_FLASH && adr <= DATA_FLASH_LAST) return Sequencer::blank_check_command(adr, sz);
    return sequencer::compare_with_pattern(adr, sz, pat);
}

}  // extern "C"
