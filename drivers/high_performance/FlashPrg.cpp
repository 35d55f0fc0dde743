// SPDX-License-Identifier: Apache-2.0
// Flash programming algorithm of the high-performance flash sequencer
// (Holva, Hadro, Hutsi, Hemli, Hevra): code flash (linear, or either half of
// the dual bank), data flash and both configuration areas. One region is
// told from another by the address at run time; the build (ORVEL_IMAGE_BUILD)
// changes only what EraseChip erases.
#include <cstdint>

#include "catalogue/catalogue.hpp"
#include "drivers/sequencer/steps.hpp"
#include "frame/FlashOS.hpp"
#include "frame/registers.hpp"
#include "frame/served_range.hpp"
#include "frame/static_base.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using udword_t = std::uint32_t;
using uword_t = std::uint16_t;
using ubyte_t = std::uint8_t;

constexpr catalogue::high_performance_build build = catalogue::builds::ORVEL_IMAGE_BUILD;
// Every address an entry point accepts lies in one of these.
struct BuildMemories {
    static constexpr catalogue::MemoryMap memories = catalogue::memories_of(build);
};
using Served = frame::ServedMemories<BuildMemories>;

// Write keys of the chip, in the high byte of each 16-bit write.
constexpr ubyte_t PRCR_KEY = 0xA5;
constexpr ubyte_t FPCKAR_KEY = 0x1E;
constexpr ubyte_t FMEPROT_KEY = 0xD9;
constexpr ubyte_t FENTRYR_KEY = 0xAA;  // P/E mode entry

using frame::KeyedRegister;
using frame::Register;

// Clock generator, operating mode and protection.
using PRCR = KeyedRegister<0x4001E3FA, PRCR_KEY>;
using SCKSCR_R = Register<ubyte_t, 0x4001E026>;   // read as a byte ...
using SCKSCR_W = Register<uword_t, 0x4001E026>;   // ... written as a halfword
using SCKDIVCR = Register<udword_t, 0x4001E020>;
using PLLCCR = Register<uword_t, 0x4001E028>;
using PLLCCR2 = Register<uword_t, 0x4001E04C>;
using HOCOCR = Register<ubyte_t, 0x4001E036>;
using MOCOCR = Register<ubyte_t, 0x4001E038>;
using OSCSF = Register<ubyte_t, 0x4001E03C>;
using OPCCR = Register<ubyte_t, 0x4001E0A0>;
using OFS1 = Register<udword_t, 0x0300A200>;
using FWEPROR = Register<ubyte_t, 0x4001EA54>;

// Flash sequencer: its clock and protection registers here, the rest in
// the map below.
using FPCKAR = KeyedRegister<0x4011E0E4, FPCKAR_KEY>;
using FMEPROT = KeyedRegister<0x4011E044, FMEPROT_KEY>;
using FCKMHZ = Register<ubyte_t, 0x4011C040>;

// Address map.
constexpr udword_t CODE_FLASH_LOWER = 0x02000000;
constexpr udword_t CODE_FLASH_UPPER = 0x02200000;
constexpr udword_t CODE_CONFIG_AREA = 0x0300A100;
constexpr udword_t DATA_FLASH = 0x27000000;  // from here (top byte above 0x26) data flash P/E mode
constexpr udword_t DATA_FLASH_LAST = 0x2703004F;  // last address served by erase and blank-check commands
constexpr udword_t DATA_CONFIG_FROM = 0x27030050;

struct SequencerMap {
    static constexpr udword_t pe_mode_entry = 0x4011E084;  // FENTRYR
    static constexpr ubyte_t pe_mode_key = FENTRYR_KEY;
    static constexpr udword_t status = 0x4011E080;              // FSTATR
    static constexpr udword_t access_status = 0x4011E010;       // FASTAT
    static constexpr udword_t start_address = 0x4011E030;       // FSADDR
    static constexpr udword_t end_address = 0x4011E034;         // FEADDR
    static constexpr udword_t blank_check_status = 0x4011E0D4;  // FBCSTAT
    static constexpr udword_t command_area = 0x40100000;        // FACI command issuing area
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
constexpr udword_t MOCO_HZ = 8000000;
constexpr udword_t SUBCLOCK_HZ = 32768;
constexpr udword_t FLASH_CLOCK_MIN = 4000000;
constexpr udword_t FLASH_CLOCK_MAX = 60000000;
constexpr ubyte_t HOCO_VALID_MASK = 0x97;  // bit h set: OFS1 HOCO field h is usable
constexpr udword_t OFS1_HOCO_FIELD = 0xE00;
constexpr udword_t OFS1_HOCO_MOCO_FALLBACK = 7;  // field 7: change to MOCO, not HOCO
constexpr udword_t KEEP_OTHER_DIVIDERS = 0x00FFFFFF;
constexpr ubyte_t OPCCR_MODE = 0x03;
constexpr ubyte_t OPCCR_TRANSITION = 0x10;
constexpr ubyte_t HOCO_STABLE = 0x01;
constexpr ubyte_t OSC_STOPPED = 1;
constexpr udword_t MOCO_START_WAIT_US = 15;
constexpr udword_t HOCO_STABLE_POLL_US = 65;

// HOCO frequency in whole MHz by OFS1 HOCO field (16 in the unusable slots).
constexpr ubyte_t HOCO_MHZ[8] = {16, 18, 20, 16, 32, 16, 16, 48};
constexpr udword_t HZ_PER_MHZ = 1000000;

enum SCKSCR_SOURCE : ubyte_t { SRC_HOCO = 0, SRC_MOCO = 1, SRC_MAIN_OSC = 3, SRC_SUBCLOCK = 4, SRC_PLL = 5 };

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
[[gnu::always_inline]] inline udword_t ofs1_hoco_field() { return (saved(OFS1_I) & OFS1_HOCO_FIELD) >> 9; }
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
    v[SCKSCR_I] = SCKSCR_R::read();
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
    if ((saved(FMEPROT_I) & 1) != 0) FMEPROT::write_keyed(0x00);
}

// 0 when the present clock allows programming: then *udwp_clk holds the
// flash clock, FCKMHZ is set and P/E entry unprotected. Otherwise
// *udwp_clk holds the flash clock (or the host's figure when the source is
// unusable) for the change.
[[gnu::always_inline]] inline int check_clock_and_mode(udword_t* udwp_clk) {
    const udword_t field = ofs1_hoco_field();
    const bool hoco_valid = hoco_usable(field);
    const udword_t hoco = hoco_hz(field);
    udword_t source;
    switch (saved(SCKSCR_I)) {
        case SRC_HOCO:
            if (!hoco_valid) return 1;
            source = hoco;
            break;
        case SRC_MOCO:
            source = MOCO_HZ;
            break;
        case SRC_MAIN_OSC:
            source = *udwp_clk;
            break;
        case SRC_SUBCLOCK:
            source = SUBCLOCK_HZ;
            break;
        case SRC_PLL: {
            const udword_t pllccr = saved(PLLCCR_I);
            udword_t input = *udwp_clk;
            if ((pllccr & 0x10) != 0) {
                if (!hoco_valid) return 1;
                input = hoco;
            }
            // input / divider × multiplier is the PLL's own oscillator, which
            // no chip runs at 4 GHz: a product beyond 32 bits is an unusable
            // setting, not a clock to wrap into a plausible figure.
            const std::uint64_t oscillator =
                std::uint64_t{input / ((pllccr & 3) + 1)} * (((pllccr >> 8) + 1) >> 1);
            if (oscillator > 0xFFFFFFFF) return 1;
            source = static_cast<udword_t>(oscillator) / ((saved(PLLCCR2_I) & 0xF) + 1);
            break;
        }
        default:
            return 1;
    }
    const udword_t dividers = SCKDIVCR::read();
    const udword_t flash_clock = divided(source, dividers >> 28);
    s().dwICLKValue = divided(source, (dividers >> 24) & 0xF);
    *udwp_clk = flash_clock;
    if ((saved(OPCCR_I) & OPCCR_MODE) != 0 || flash_clock < FLASH_CLOCK_MIN ||
        flash_clock > FLASH_CLOCK_MAX) {
        return 1;
    }
    set_fckmhz(flash_clock);
    unprotect_pe_entry();
    return 0;
}

// Whether the clock can be changed: to MOCO, or to a HOCO of a frequency
// OFS1 gives. Tested before anything is written, so that the core never
// runs from an oscillator of unknown frequency.
[[gnu::always_inline]] inline bool clock_can_change() {
    const udword_t field = ofs1_hoco_field();
    return field == OFS1_HOCO_MOCO_FALLBACK || hoco_usable(field);
}

// Switches the system clock to MOCO or HOCO (clock_can_change holds).
[[gnu::always_inline]] inline void change_clock_and_mode(udword_t* udwp_clk) {
    const udword_t field = ofs1_hoco_field();
    const bool to_moco = field == OFS1_HOCO_MOCO_FALLBACK;
    PRCR::write_keyed(0x03);
    const udword_t old_clock = *udwp_clk;
    s().dwFCKMHZChgFlg = old_clock > FLASH_CLOCK_MAX ? 1 : 0;
    if (s().dwFCKMHZChgFlg == 0) set_fckmhz(old_clock);
    if ((saved(OPCCR_I) & OPCCR_MODE) != 0) {
        OPCCR::write(0);
        while ((OPCCR::read() & OPCCR_TRANSITION) != 0) {
        }
    }
    udword_t new_clock;
    if (to_moco) {
        if (saved(SCKSCR_I) != SRC_MOCO) {
            if (saved(MOCOCR_I) == OSC_STOPPED) {
                MOCOCR::write(0);
                Wait_us(MOCO_START_WAIT_US);
            }
            SCKSCR_W::write(SRC_MOCO);
        }
        SCKDIVCR::write(SCKDIVCR::read() & KEEP_OTHER_DIVIDERS);
        new_clock = MOCO_HZ;
    } else {
        if (saved(SCKSCR_I) != SRC_HOCO) {
            if (saved(HOCOCR_I) == OSC_STOPPED) {
                HOCOCR::write(0);
                while ((OSCSF::read() & HOCO_STABLE) == 0) Wait_us(HOCO_STABLE_POLL_US);
            }
            SCKSCR_W::write(SRC_HOCO);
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
    if (check_clock_and_mode(&clk) != 0) {
        if (!clock_can_change()) {
            s().dwICLKValue = clk;
            return 1;
        }
        change_clock_and_mode(&clk);
    }
    FWEPROR::write(0x01);
    FPCKAR::write_keyed(mhz_rounded_up(clk));
    return Sequencer::ilgl_chk();
}

int UnInit(udword_t /*fnc*/) {
    FPCKAR::write_keyed(static_cast<ubyte_t>(saved(FPCKAR_I)));
    Sequencer::enter_read_mode();
    const bool fckmhz_first = s().dwFCKMHZChgFlg == 1;
    if (fckmhz_first) FCKMHZ::write(static_cast<ubyte_t>(saved(FCKMHZ_I)));
    PRCR::write_keyed(0x03);
    SCKDIVCR::write(saved(SCKDIVCR_I));
    SCKSCR_W::write(static_cast<uword_t>(saved(SCKSCR_I)));
    HOCOCR::write(static_cast<ubyte_t>(saved(HOCOCR_I)));
    MOCOCR::write(static_cast<ubyte_t>(saved(MOCOCR_I)));
    OPCCR::write(static_cast<ubyte_t>(saved(OPCCR_I)));
    while ((OPCCR::read() & OPCCR_TRANSITION) != 0) {
    }
    if (!fckmhz_first) FCKMHZ::write(static_cast<ubyte_t>(saved(FCKMHZ_I)));
    FWEPROR::write(static_cast<ubyte_t>(saved(FWEPROR_I)));
    FMEPROT::write_keyed(static_cast<ubyte_t>(saved(FMEPROT_I)));
    PRCR::write_keyed(static_cast<ubyte_t>(saved(PRCR_I)));
    // Whatever runs next may read the flash: read mode must have been reached.
    Sequencer::wait_read_mode();
    return 0;
}

int EraseSector(udword_t adr) {
    if (!Served::hold(adr, 1)) return 1;
    // Configuration areas, and everything from there up but data flash, are
    // not erased by this driver.
    if (adr >= CODE_CONFIG_AREA && adr - DATA_FLASH > DATA_FLASH_LAST - DATA_FLASH) return 0;
    return Sequencer::erase_block(Sequencer::pe_mode_entry(adr));
}

int EraseChip() {
    if constexpr (build.configuration_area) {
        return 0;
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
    if (!Served::hold(adr, sz)) return 1;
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
    if (!Served::hold(adr, sz)) return drivers::verify_failure(adr, sz);
    return Sequencer::verify(adr, sz, buf);
}

int BlankCheck(udword_t adr, udword_t sz, ubyte_t pat) {
    if (!Served::hold(adr, sz)) return 1;
    Sequencer::enter_read_mode();
    Sequencer::wait_read_mode();
    if (sz == 0) return 0;  // an empty range is blank; no command for it
    if (adr >= DATA_FLASH && adr <= DATA_FLASH_LAST) return Sequencer::blank_check_command(adr, sz);
    return sequencer::compare_with_pattern(adr, sz, pat);
}

}  // extern "C"
