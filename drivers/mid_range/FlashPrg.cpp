// Flash programming algorithm of the mid-range flash sequencer: code flash,
// data flash and the configuration area of Mardo, Mekta, Mivo and Mirsa; the
// data flash of Melko; the configuration area of Mulvo and Mosna. One region
// is told from another by the address at run time. The build
// (ORVEL_IMAGE_BUILD) names the chips, which fixes the few things their
// variants do differently (named below), and what EraseChip erases.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "catalogue/catalogue.hpp"
#include "frame/FlashOS.hpp"
#include "frame/memory_fill.hpp"
#include "frame/registers.hpp"
#include "frame/static_base.hpp"

namespace {

using udword_t = std::uint32_t;
using uword_t = std::uint16_t;
using ubyte_t = std::uint8_t;

constexpr catalogue::mid_range_build build = catalogue::builds::ORVEL_IMAGE_BUILD;
using catalogue::MidRangeChips;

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

// Write keys of the chip, in the high byte of each 16-bit write.
constexpr ubyte_t PRCR_KEY = 0xA5;
constexpr ubyte_t FPCKAR_KEY = 0x1E;
constexpr ubyte_t FMEPROT_KEY = 0xD9;
constexpr ubyte_t PE_MODE_KEY = 0xAA;

// Address map.
constexpr udword_t CODE_FLASH = 0x00000000;
constexpr udword_t UPPER_HALF = 0x00200000;  // Melko code flash in dual bank mode
constexpr udword_t CONFIG_AREA = 0x0100A100;
constexpr udword_t DATA_FLASH = mulvo_mosna ? 0x40100000 : 0x08000000;
constexpr udword_t OFS1_ADDRESS = mulvo_mosna ? 0x00000404 : 0x0100A200;
// Sequencer addresses in code flash and data flash P/E mode.
constexpr udword_t CODE_ADDRESS_MASK = mardo_to_mirsa ? 0x000FFFFF : 0x00FFFFFF;
constexpr udword_t DATA_ADDRESS_MASK = mulvo_mosna ? 0x000FFFFF : 0x0FFFFFFF;

using frame::KeyedRegister;
using frame::Register;

// Clock generator, operating mode and protection.
using PRCR = KeyedRegister<0x4001E3FE, PRCR_KEY>;
using SCKDIVCR = Register<udword_t, 0x4001E020>;
using SCKSCR_R = Register<ubyte_t, 0x4001E026>;  // read as a byte ...
using SCKSCR_W = Register<uword_t, 0x4001E026>;  // ... written as a halfword
using PLLCCR = Register<uword_t, 0x4001E028>;
using HOCOCR = Register<ubyte_t, 0x4001E036>;
using MOCOCR = Register<ubyte_t, 0x4001E038>;
using OSC_STABLE = Register<ubyte_t, 0x4001E03C>;
using OPCCR = Register<ubyte_t, 0x4001E0A0>;
using SOPCCR = Register<ubyte_t, 0x4001E0AA>;
using FWEPROR = Register<ubyte_t, 0x4001E416>;
using OFS1 = Register<udword_t, OFS1_ADDRESS>;

// Flash sequencer.
using ACCESS_STATUS = Register<ubyte_t, 0x407FE010>;
using START_ADDRESS = Register<udword_t, 0x407FE030>;
using END_ADDRESS = Register<udword_t, 0x407FE034>;
using FMEPROT = KeyedRegister<0x407FE044, FMEPROT_KEY>;
using FLASH_STATUS = Register<udword_t, 0x407FE080>;
using PE_MODE = KeyedRegister<0x407FE084, PE_MODE_KEY>;
using BLANK_STATUS = Register<ubyte_t, 0x407FE0D4>;
using FPCKAR = KeyedRegister<0x407FE0E4, FPCKAR_KEY>;
using COMMAND8 = Register<ubyte_t, 0x407E0000>;  // command issuing area
using COMMAND16 = Register<uword_t, 0x407E0000>;

// Flash status bits.
constexpr udword_t READY = 1u << 15;
constexpr unsigned ILLEGAL_STATE_BIT = 14;
constexpr udword_t ERASE_ERROR = 1u << 13;
constexpr udword_t PROGRAM_ERROR = 1u << 12;
constexpr udword_t BUFFER_FULL = 1u << 10;
constexpr ubyte_t ACCESS_ERROR = 1u << 4;
constexpr ubyte_t NOT_BLANK = 1u << 0;

// P/E modes as written to and read back from the P/E mode entry register.
constexpr ubyte_t READ_MODE = 0x00;
constexpr ubyte_t CODE_FLASH_PE = 0x01;
constexpr ubyte_t DATA_FLASH_PE = 0x80;

// Sequencer commands.
constexpr ubyte_t CMD_PROGRAM = 0xE8;
constexpr ubyte_t CMD_CONFIG_PROGRAM = 0x40;
constexpr ubyte_t CMD_BLOCK_ERASE = 0x20;
constexpr ubyte_t CMD_BLANK_CHECK = 0x71;
constexpr ubyte_t CMD_FINAL = 0xD0;

// Blocks.
constexpr udword_t SMALL_BLOCK = 0x2000;
constexpr udword_t LARGE_BLOCK = 0x8000;
constexpr uword_t SMALL_BLOCKS = 8;  // at the start of the code flash, or of each half
constexpr udword_t DATA_BLOCK = 0x40;
constexpr uword_t DATA_BLOCKS = build.chips == MidRangeChips::melko ? 128 : 64;

// Write units.
constexpr udword_t CODE_UNIT = 128;
constexpr udword_t DATA_UNIT = 4;
constexpr udword_t CONFIG_UNIT = 16;

// Clocks.
constexpr udword_t MOCO_HZ = 8000000;
constexpr udword_t SLOW_SOURCE_HZ = 32768;
constexpr udword_t FLASH_CLOCK_MIN = 4000000;
constexpr udword_t FLASH_CLOCK_MAX = mulvo_mosna ? 60000000 : 50000000;
constexpr udword_t HZ_PER_MHZ = 1000000;
constexpr udword_t HOCO_LOWEST_HZ = 16000000;  // OFS1 field 0; each step adds 2 MHz
constexpr udword_t HOCO_STEP_HZ = 2000000;
constexpr udword_t OFS1_HOCO_FIELD = 0x600;  // all set: no usable HOCO frequency
constexpr udword_t CLEAR_CLOCK_DIVIDERS = 0x77000000;
constexpr ubyte_t SOPCCR_MODE = 0x01;
constexpr ubyte_t OPCCR_MODE = 0x03;
constexpr ubyte_t MODE_TRANSITION = 0x10;
constexpr ubyte_t HOCO_STABLE = 0x01;
constexpr ubyte_t OSC_STOPPED = 1;
constexpr uword_t PLL_FROM_HOCO = 0x10;
constexpr udword_t MOCO_START_WAIT_US = 15;
constexpr udword_t HOCO_STABLE_POLL_US = 65;

enum SCKSCR_SOURCE : ubyte_t {
    SRC_HOCO = 0,
    SRC_MOCO = 1,
    SRC_SLOW = 2,
    SRC_MAIN_OSC = 3,
    SRC_SUBCLOCK = 4,
    SRC_PLL = 5
};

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

// Busy wait of about us microseconds at dwICLKValue: 14 cycles a pass, a
// cycle never shorter than 10 ns.
[[gnu::noinline]] void Wait_us(udword_t us) {
    if constexpr (measures_system_clock) {
        const udword_t clock = dwICLKValue();
        udword_t dwTotalNsPerCycle = clock == 0 ? 0 : 1000000000u / clock;
        if (dwTotalNsPerCycle < 10) dwTotalNsPerCycle = 10;
        udword_t dwCount = us * 1000u / dwTotalNsPerCycle / 14u;
        if (dwCount == 0) dwCount = 1;
        do {
            asm volatile("nop");
        } while (--dwCount != 0);
    }
}

// About 15 us after MOCO has been started, at the clock *udwp_clk: ten
// cycles a pass; no wait at all for a clock of 0 or above 1 GHz.
[[gnu::always_inline]] inline void moco_wait(const udword_t* udwp_clk) {
    const udword_t clock = *udwp_clk;
    const udword_t udw_ns_per_cycle = clock == 0 ? 0 : 1000000000u / clock;
    udword_t udw_count = udw_ns_per_cycle == 0 ? 0 : 15000u / udw_ns_per_cycle / 10u;
    if (udw_count == 0) return;
    do {
        asm volatile("nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop\n nop");
    } while (--udw_count != 0);
}

// 1 when the sequencer reports an access error or the illegal state.
[[gnu::always_inline]] inline int ilgl_chk() {
    if ((ACCESS_STATUS::read() & ACCESS_ERROR) != 0) return 1;
    return static_cast<int>((FLASH_STATUS::read() >> ILLEGAL_STATE_BIT) & 1);
}

// Enters the P/E mode of the address's region, always through read mode,
// and returns the address as the sequencer takes it.
[[gnu::noinline]] udword_t pe_mode_entry(udword_t udw_addr) {
    PE_MODE::write_keyed(READ_MODE);
    while (PE_MODE::read() != READ_MODE) {
    }
    if (udw_addr < DATA_FLASH) {
        PE_MODE::write_keyed(CODE_FLASH_PE);
        while (PE_MODE::read() != CODE_FLASH_PE) {
        }
        return udw_addr & CODE_ADDRESS_MASK;
    }
    PE_MODE::write_keyed(DATA_FLASH_PE);
    while (PE_MODE::read() != DATA_FLASH_PE) {
    }
    return udw_addr & DATA_ADDRESS_MASK;
}

// The status once the sequencer is ready.
[[gnu::always_inline]] inline udword_t wait_ready() {
    udword_t status;
    while (((status = FLASH_STATUS::read()) & READY) == 0) {
    }
    return status;
}

// One block erase command; 1 on an erase error or an illegal state.
[[gnu::noinline]] int erase_block(udword_t udw_addr) {
    START_ADDRESS::write(udw_addr);
    COMMAND8::write(CMD_BLOCK_ERASE);
    COMMAND8::write(CMD_FINAL);
    if ((wait_ready() & ERASE_ERROR) != 0) return 1;
    return ilgl_chk();
}

// Clock figure in whole MHz, rounded up.
[[gnu::always_inline]] inline ubyte_t mhz_rounded_up(udword_t hz) {
    return static_cast<ubyte_t>((hz + HZ_PER_MHZ - 1) / HZ_PER_MHZ);
}

[[gnu::always_inline]] inline bool hoco_usable() { return (saved(OFS1_I) & OFS1_HOCO_FIELD) != OFS1_HOCO_FIELD; }
[[gnu::always_inline]] inline udword_t hoco_hz() {
    return HOCO_LOWEST_HZ + ((saved(OFS1_I) & OFS1_HOCO_FIELD) >> 9) * HOCO_STEP_HZ;
}

[[gnu::always_inline]] inline bool mode_forbids_programming() {
    return (saved(SOPCCR_I) & SOPCCR_MODE) != 0 || (saved(OPCCR_I) & OPCCR_MODE) != 0;
}

[[gnu::always_inline]] inline void saveModeAndClock() {
    udword_t* v = s().s_udwClockUserVal;
    v[PRCR_I] = PRCR::read();
    v[SCKSCR_I] = SCKSCR_R::read();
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

// 0 when the present clock allows programming; *udwp_clk then holds the
// flash clock. Nonzero when the clock must be changed; *udwp_clk holds the
// flash clock when it was decoded, else still the host's figure.
[[gnu::always_inline]] inline int check_clock_and_mode(udword_t* udwp_clk) {
    udword_t dividers = saved(SCKDIVCR_I);
    if constexpr (decodes_clock_before_mode_check) {
        dividers = SCKDIVCR::read();
    } else {
        if (mode_forbids_programming()) return 1;
    }
    udword_t source;
    switch (saved(SCKSCR_I)) {
        case SRC_HOCO:
            if (!hoco_usable()) return 1;
            source = hoco_hz();
            break;
        case SRC_MOCO:
            source = MOCO_HZ;
            break;
        case SRC_MAIN_OSC:
            source = *udwp_clk;
            break;
        case SRC_SLOW:
        case SRC_SUBCLOCK:
            if constexpr (!decodes_slow_sources) return 1;
            source = SLOW_SOURCE_HZ;
            break;
        case SRC_PLL: {
            const udword_t pllccr = saved(PLLCCR_I);
            udword_t input = *udwp_clk;
            if ((pllccr & PLL_FROM_HOCO) != 0) {
                if (!hoco_usable()) return 1;
                input = hoco_hz();
            }
            udword_t multiplier = ((pllccr >> 8) & 0x3F) + 1;
            if constexpr (pll_multiplier_halved) multiplier >>= 1;
            source = input / ((pllccr & 3) + 1) * multiplier;
            break;
        }
        default:
            return 1;
    }
    udword_t flash_divider = dividers >> 28;
    if constexpr (flash_divider_three_bits) flash_divider &= 7;
    if constexpr (measures_system_clock) dwICLKValue() = source >> ((dividers >> 24) & 7);
    const udword_t flash_clock = source >> flash_divider;
    *udwp_clk = flash_clock;
    if constexpr (decodes_clock_before_mode_check) {
        if (mode_forbids_programming()) return 1;
    }
    return flash_clock < FLASH_CLOCK_MIN || flash_clock > FLASH_CLOCK_MAX ? 1 : 0;
}

// Leaves the low-power modes and switches the system clock to HOCO, or to
// MOCO when OFS1 gives no HOCO frequency, both undivided; *udwp_clk := the
// new clock.
[[gnu::always_inline]] inline void change_clock_and_mode(udword_t* udwp_clk) {
    PRCR::write_keyed(0x03);
    if ((saved(SOPCCR_I) & SOPCCR_MODE) != 0) {
        SOPCCR::write(0);
        while ((SOPCCR::read() & MODE_TRANSITION) != 0) {
        }
    }
    if ((saved(OPCCR_I) & OPCCR_MODE) != 0) {
        OPCCR::write(0);
        while ((OPCCR::read() & MODE_TRANSITION) != 0) {
        }
    }
    udword_t new_clock;
    if (!hoco_usable()) {
        if (saved(SCKSCR_I) != SRC_MOCO) {
            if (saved(MOCOCR_I) == OSC_STOPPED) {
                MOCOCR::write(0);
                if constexpr (measures_system_clock) {
                    Wait_us(MOCO_START_WAIT_US);
                } else {
                    moco_wait(udwp_clk);
                }
            }
            SCKSCR_W::write(SRC_MOCO);
        }
        new_clock = MOCO_HZ;
    } else {
        if (saved(SCKSCR_I) != SRC_HOCO) {
            if (saved(HOCOCR_I) == OSC_STOPPED) {
                HOCOCR::write(0);
                while ((OSC_STABLE::read() & HOCO_STABLE) == 0) {
                    if constexpr (measures_system_clock) Wait_us(HOCO_STABLE_POLL_US);
                }
            }
            SCKSCR_W::write(SRC_HOCO);
        }
        new_clock = hoco_hz();
    }
    SCKDIVCR::write(SCKDIVCR::read() & ~CLEAR_CLOCK_DIVIDERS);
    *udwp_clk = new_clock;
    if constexpr (measures_system_clock) dwICLKValue() = new_clock;
}

[[gnu::always_inline]] inline void restore_clock_and_mode() {
    if constexpr (restore_unlocks_and_waits) PRCR::write_keyed(0x03);
    SCKDIVCR::write(saved(SCKDIVCR_I));
    SCKSCR_W::write(static_cast<uword_t>(saved(SCKSCR_I)));
    HOCOCR::write(static_cast<ubyte_t>(saved(HOCOCR_I)));
    MOCOCR::write(static_cast<ubyte_t>(saved(MOCOCR_I)));
    OPCCR::write(static_cast<ubyte_t>(saved(OPCCR_I)));
    if constexpr (restore_unlocks_and_waits) {
        while ((OPCCR::read() & MODE_TRANSITION) != 0) {
        }
    }
    SOPCCR::write(static_cast<ubyte_t>(saved(SOPCCR_I)));
    if constexpr (restore_unlocks_and_waits) {
        while ((SOPCCR::read() & MODE_TRANSITION) != 0) {
        }
    }
    FWEPROR::write(static_cast<ubyte_t>(saved(FWEPROR_I)));
    PRCR::write_keyed(static_cast<ubyte_t>(saved(PRCR_I)));
    if constexpr (has_fmeprot) FMEPROT::write_keyed(static_cast<ubyte_t>(saved(FMEPROT_I)));
}

// Read-back through the memory map, one byte at a time.
[[gnu::always_inline]] inline void read_page(udword_t udw_addr, udword_t udw_sz, ubyte_t* ubp_buf) {
    const volatile ubyte_t* flash = reinterpret_cast<const volatile ubyte_t*>(udw_addr);
    for (udword_t i = 0; i < udw_sz; ++i) ubp_buf[i] = flash[i];
}

constexpr udword_t READ_CHUNK = 128;

// 0 when the udw_sz bytes at udw_addr all read as pat.
[[gnu::always_inline]] inline int compare_with_pattern(udword_t udw_addr, udword_t udw_sz, ubyte_t pat) {
    ubyte_t ub_rd_buf[READ_CHUNK];
    for (udword_t i = 0; i < udw_sz; i += READ_CHUNK) {
        const udword_t k = udw_sz - i < READ_CHUNK ? udw_sz - i : READ_CHUNK;
        read_page(udw_addr + i, k, ub_rd_buf);
        for (udword_t j = 0; j < k; ++j) {
            if (ub_rd_buf[j] != pat) return 1;
        }
    }
    return 0;
}

// The halfwords of one unit, low byte first. The program command waits
// after each while the data buffer is full; the configuration program
// command takes its eight at once. Unrolled: the polls dominate, not the loop.
[[gnu::always_inline]] inline void wait_buffer_free() {
    while ((FLASH_STATUS::read() & BUFFER_FULL) != 0) {
    }
}

template <bool WaitForBuffer>
[[gnu::always_inline]] inline void write_halfword(const ubyte_t* data) {
    uword_t halfword;
    __builtin_memcpy(&halfword, data, sizeof halfword);
    COMMAND16::write(halfword);
    if constexpr (WaitForBuffer) wait_buffer_free();
}

template <bool WaitForBuffer, std::size_t... Index>
[[gnu::always_inline]] inline void write_halfwords(const ubyte_t* data, std::index_sequence<Index...>) {
    (write_halfword<WaitForBuffer>(data + 2 * Index), ...);
}

template <udword_t Unit, bool WaitForBuffer>
[[gnu::always_inline]] inline void write_unit_halfwords(const ubyte_t* data) {
    constexpr udword_t step = Unit < 16 ? Unit : 16;  // bytes written per unrolled pass
    const ubyte_t* const end = data + Unit;
    do {
        write_halfwords<WaitForBuffer>(data, std::make_index_sequence<step / 2>{});
        data += step;
    } while (data != end);
}

// Programs the units of one region from adr, as far as the region (up to
// `until`; 0: to the top of the address space) and the bytes go, one command
// per unit. A short last unit is first padded with 0xFF in the caller's
// buffer. 1 on a program error, at once.
template <udword_t Unit, bool ConfigArea>
[[gnu::always_inline]] inline int program_units(udword_t& adr, udword_t& udw_adr_tmp, udword_t& sz, ubyte_t*& data,
                                                udword_t until) {
    udword_t units = (sz + Unit - 1) / Unit;
    if (until != 0 && units > (until - adr + Unit - 1) / Unit) units = (until - adr + Unit - 1) / Unit;
    udword_t udw_wrt_byte = units * Unit;
    if (udw_wrt_byte > sz) {
        __aeabi_memset(data + sz, udw_wrt_byte - sz, 0xFF);
        udw_wrt_byte = sz;
    }
    // The configuration program command takes the address itself, the
    // program command the sequencer address.
    udword_t address = ConfigArea ? adr : udw_adr_tmp;
    adr += units * Unit;
    udw_adr_tmp += units * Unit;
    sz -= udw_wrt_byte;
    do {
        START_ADDRESS::write(address);
        COMMAND8::write(ConfigArea ? CMD_CONFIG_PROGRAM : CMD_PROGRAM);
        COMMAND8::write(static_cast<ubyte_t>(Unit / 2));  // uw_wrt_cnt
        write_unit_halfwords<Unit, !ConfigArea>(data);
        COMMAND8::write(CMD_FINAL);
        const udword_t status = wait_ready();
        address += Unit;
        data += Unit;
        if ((status & PROGRAM_ERROR) != 0) return 1;
    } while (--units != 0);
    return 0;
}

}  // namespace

extern "C" {

int Init(udword_t /*adr*/, udword_t clk, udword_t /*fnc*/) {
    if constexpr (measures_system_clock) dwICLKValue() = build.max_clock_hz;
    saveModeAndClock();
    if (check_clock_and_mode(&clk) != 0) change_clock_and_mode(&clk);
    if constexpr (has_fmeprot) {
        if ((saved(FMEPROT_I) & 1) != 0) FMEPROT::write_keyed(0x00);
    }
    FWEPROR::write(0x01);
    const ubyte_t ub_mhz_clk = mhz_rounded_up(clk);
    FPCKAR::write_keyed(ub_mhz_clk);
    return ilgl_chk();
}

int UnInit(udword_t /*fnc*/) {
    if constexpr (restores_fpckar) FPCKAR::write_keyed(static_cast<ubyte_t>(saved(FPCKAR_I)));
    PE_MODE::write_keyed(READ_MODE);
    restore_clock_and_mode();
    return 0;
}

int EraseSector(udword_t adr) {
    // The configuration area, and everything from there up to data flash, is
    // not erased by this driver.
    if (adr >= CONFIG_AREA && adr < DATA_FLASH) return 0;
    return erase_block(pe_mode_entry(adr));
}

int EraseChip() {
    if constexpr (build.configuration_area) {
        return 0;
    } else {
        constexpr bool dual = build.bank_mode == catalogue::BankMode::dual;
        constexpr udword_t area_size = dual ? build.code_flash_size / 2 : build.code_flash_size;
        constexpr uword_t blocks_per_area =
            static_cast<uword_t>(SMALL_BLOCKS + (area_size - SMALL_BLOCKS * SMALL_BLOCK) / LARGE_BLOCK);
        // Block index at which the upper half starts; 0 in a linear build.
        constexpr uword_t uw_block_add_num = dual ? blocks_per_area : 0;
        constexpr uword_t code_blocks = static_cast<uword_t>(dual ? 2 * blocks_per_area : blocks_per_area);
        constexpr uword_t uw_block_total_num = static_cast<uword_t>(code_blocks + DATA_BLOCKS);
        static_assert(build.configuration_area || area_size > SMALL_BLOCKS * SMALL_BLOCK);

        udword_t udw_addr = pe_mode_entry(CODE_FLASH);
        udword_t k = 0;  // block index within the present half
        for (udword_t i = 0; i < code_blocks; ++i, ++k) {
            if (dual && i == uw_block_add_num) {
                udw_addr = UPPER_HALF;
                k = 0;
            }
            if (erase_block(udw_addr) != 0) return 1;
            udw_addr += k < SMALL_BLOCKS ? SMALL_BLOCK : LARGE_BLOCK;
        }
        udw_addr = pe_mode_entry(DATA_FLASH);
        for (udword_t i = code_blocks; i < uw_block_total_num; ++i, udw_addr += DATA_BLOCK) {
            if (erase_block(udw_addr) != 0) return 1;
        }
        return 0;
    }
}

int ProgramPage(udword_t adr, udword_t sz, ubyte_t* buf) {
    udword_t udw_adr_tmp = pe_mode_entry(adr);
    ubyte_t* data = buf;
    // The write unit follows the region of each unit's address.
    while (sz != 0) {
        int failed;
        if (adr < CONFIG_AREA) {
            failed = program_units<CODE_UNIT, false>(adr, udw_adr_tmp, sz, data, CONFIG_AREA);
        } else if (adr < DATA_FLASH) {
            failed = program_units<CONFIG_UNIT, true>(adr, udw_adr_tmp, sz, data, DATA_FLASH);
        } else {
            failed = program_units<DATA_UNIT, false>(adr, udw_adr_tmp, sz, data, 0);
        }
        if (failed != 0) return 1;
    }
    return ilgl_chk();
}

udword_t Verify(udword_t adr, udword_t sz, ubyte_t* buf) {
    PE_MODE::write_keyed(READ_MODE);
    ubyte_t ub_rd_buf[READ_CHUNK];
    udword_t m = 0;
    for (udword_t i = 0; i < sz; i += READ_CHUNK) {
        const udword_t k = sz - i < READ_CHUNK ? sz - i : READ_CHUNK;
        read_page(adr + m, k, ub_rd_buf);
        for (udword_t j = 0; j < k; ++j, ++m) {
            if (ub_rd_buf[j] != buf[m]) return 1;
        }
    }
    return adr + sz;
}

int BlankCheck(udword_t adr, udword_t sz, ubyte_t pat) {
    if constexpr (data_flash_blank_check_command) {
        if (adr >= DATA_FLASH) {
            if (sz == 0) return 0;  // an empty range is blank; no command for it
            const udword_t udw_addr = pe_mode_entry(adr);
            START_ADDRESS::write(udw_addr);
            END_ADDRESS::write(udw_addr + sz - 1);
            COMMAND8::write(CMD_BLANK_CHECK);
            COMMAND8::write(CMD_FINAL);
            wait_ready();
            if ((BLANK_STATUS::read() & NOT_BLANK) != 0) return 1;
            return ilgl_chk();
        }
    }
    PE_MODE::write_keyed(READ_MODE);
    return compare_with_pattern(adr, sz, pat);
}

}  // extern "C"
