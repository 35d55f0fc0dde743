// Flash programming algorithm of the high-performance flash sequencer
// (Holva, Hadro, Hutsi, Hemli, Hevra): code flash (linear, or either half of
// the dual bank), data flash and both configuration areas. One region is
// told from another by the address at run time; the build (ORVEL_IMAGE_BUILD)
// changes only what EraseChip erases.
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

constexpr catalogue::high_performance_build build = catalogue::builds::ORVEL_IMAGE_BUILD;

// Write keys of the chip, in the high byte of each 16-bit write.
constexpr ubyte_t PRCR_KEY = 0xA5;
constexpr ubyte_t FPCKAR_KEY = 0x1E;
constexpr ubyte_t FMEPROT_KEY = 0xD9;
constexpr ubyte_t FENTRYR_KEY = 0xAA;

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

// Flash sequencer.
using FPCKAR = KeyedRegister<0x4011E0E4, FPCKAR_KEY>;
using FMEPROT = KeyedRegister<0x4011E044, FMEPROT_KEY>;
using FCKMHZ = Register<ubyte_t, 0x4011C040>;
using FENTRYR = KeyedRegister<0x4011E084, FENTRYR_KEY>;  // P/E mode entry
using FSTATR = Register<udword_t, 0x4011E080>;
using FASTAT = Register<ubyte_t, 0x4011E010>;
using FSADDR = Register<udword_t, 0x4011E030>;
using FEADDR = Register<udword_t, 0x4011E034>;
using FBCSTAT = Register<ubyte_t, 0x4011E0D4>;
using FACI_CMD8 = Register<ubyte_t, 0x40100000>;   // command issuing area
using FACI_CMD16 = Register<uword_t, 0x40100000>;

// Flash status bits.
constexpr udword_t FRDY = 1u << 15;
constexpr udword_t ILGLERR = 1u << 14;
constexpr udword_t ERSERR = 1u << 13;
constexpr udword_t PRGERR = 1u << 12;
constexpr udword_t DBFULL = 1u << 10;
constexpr ubyte_t CMDLK = 1u << 4;  // flash access status: command lock

// P/E modes as written to and read back from FENTRYR.
constexpr ubyte_t READ_MODE = 0x00;
constexpr ubyte_t CODE_FLASH_PE = 0x01;
constexpr ubyte_t DATA_FLASH_PE = 0x80;

// Sequencer commands.
constexpr ubyte_t CMD_PROGRAM = 0xE8;
constexpr ubyte_t CMD_CONFIG_PROGRAM = 0x40;
constexpr ubyte_t CMD_BLOCK_ERASE = 0x20;
constexpr ubyte_t CMD_BLANK_CHECK = 0x71;
constexpr ubyte_t CMD_FINAL = 0xD0;

// Address map.
constexpr udword_t CODE_FLASH_LOWER = 0x02000000;
constexpr udword_t CODE_FLASH_UPPER = 0x02200000;
constexpr udword_t CODE_CONFIG_AREA = 0x0300A100;
constexpr udword_t DATA_FLASH = 0x27000000;
constexpr udword_t DATA_FLASH_LAST = 0x2703004F;  // last address served by erase and blank-check commands
constexpr udword_t DATA_CONFIG_FROM = 0x27030050;
constexpr udword_t SEQUENCER_ADDRESS_MASK = 0x0FFFFFFF;
constexpr ubyte_t LAST_CODE_CLASS_TOP_BYTE = 0x26;

// Blocks.
constexpr udword_t SMALL_BLOCK = 0x2000;
constexpr udword_t LARGE_BLOCK = 0x8000;
constexpr uword_t SMALL_BLOCKS_PER_AREA = 8;
constexpr udword_t DATA_BLOCK = 0x40;
constexpr uword_t DATA_BLOCKS = 192;

// Write units.
constexpr udword_t CODE_UNIT = 128;  // program command of 64 halfwords
constexpr udword_t DATA_UNIT = 4;
constexpr udword_t CONFIG_UNIT = 16;

// Clocks.
constexpr udword_t ICLK_BEFORE_MEASURED = 240000000;
constexpr udword_t MOCO_HZ = 8000000;
constexpr udword_t SUBCLOCK_HZ = 32768;
constexpr udword_t FLASH_CLOCK_MIN = 4000000;
constexpr udword_t FLASH_CLOCK_MAX = 60000000;
constexpr udword_t HZ_PER_MHZ = 1000000;
constexpr ubyte_t HOCO_VALID_MASK = 0x97;  // bit h set: OFS1 HOCO field h is usable
constexpr udword_t OFS1_HOCO_FIELD = 0xE00;
constexpr udword_t OFS1_HOCO_MOCO_FALLBACK = 0xE00;  // field 7: change to MOCO, not HOCO
constexpr udword_t KEEP_OTHER_DIVIDERS = 0x00FFFFFF;
constexpr ubyte_t OPCCR_MODE = 0x03;
constexpr ubyte_t OPCCR_TRANSITION = 0x10;
constexpr ubyte_t HOCO_STABLE = 0x01;
constexpr ubyte_t OSC_STOPPED = 1;
constexpr udword_t MOCO_START_WAIT_US = 15;
constexpr udword_t HOCO_STABLE_POLL_US = 65;

constexpr udword_t HOCO_HZ[8] = {16000000, 18000000, 20000000, 16000000,
                                 32000000, 16000000, 16000000, 48000000};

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

// Busy wait of about us microseconds at dwICLKValue: 14 cycles a pass, a
// cycle never shorter than 10 ns.
[[gnu::noinline]] void Wait_us(udword_t us) {
    const udword_t clock = s().dwICLKValue;
    udword_t dwTotalNsPerCycle = clock == 0 ? 0 : 1000000000u / clock;
    if (dwTotalNsPerCycle < 10) dwTotalNsPerCycle = 10;
    udword_t dwCount = us * 1000u / dwTotalNsPerCycle / 14u;
    if (dwCount == 0) dwCount = 1;
    do {
        asm volatile("nop");
    } while (--dwCount != 0);
}

// 1 when the sequencer is locked or in the illegal state.
[[gnu::always_inline]] inline int ilgl_chk() {
    if ((FASTAT::read() & CMDLK) != 0) return 1;
    return static_cast<int>((FSTATR::read() & ILGLERR) >> 14);
}

// Enters the P/E mode of the address's class, through read mode, and
// returns the address as the sequencer takes it.
[[gnu::noinline]] udword_t pe_mode_entry(udword_t udw_addr) {
    FENTRYR::write_keyed(READ_MODE);
    while (FENTRYR::read() != READ_MODE) {
    }
    if ((udw_addr >> 24) <= LAST_CODE_CLASS_TOP_BYTE) {
        FENTRYR::write_keyed(CODE_FLASH_PE);
        while (FENTRYR::read() != CODE_FLASH_PE) {
        }
        return udw_addr & SEQUENCER_ADDRESS_MASK;
    }
    FENTRYR::write_keyed(DATA_FLASH_PE);
    while (FENTRYR::read() != DATA_FLASH_PE) {
    }
    return udw_addr;
}

[[gnu::always_inline]] inline udword_t wait_ready() {
    udword_t status;
    while (((status = FSTATR::read()) & FRDY) == 0) {
    }
    return status;
}

// One block erase command; 1 on an erase error or an illegal state.
[[gnu::noinline]] int erase_block(udword_t udw_addr) {
    FSADDR::write(udw_addr);
    FACI_CMD8::write(CMD_BLOCK_ERASE);
    FACI_CMD8::write(CMD_FINAL);
    if ((wait_ready() & ERSERR) != 0) return 1;
    return ilgl_chk();
}

// Flash clock in whole MHz, rounded up.
[[gnu::always_inline]] inline ubyte_t mhz_rounded_up(udword_t hz) {
    return static_cast<ubyte_t>((hz + HZ_PER_MHZ - 1) / HZ_PER_MHZ);
}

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
    const udword_t ofs1_hoco = (saved(OFS1_I) & OFS1_HOCO_FIELD) >> 9;
    const bool hoco_usable = ((HOCO_VALID_MASK >> ofs1_hoco) & 1) != 0;
    const udword_t hoco = HOCO_HZ[ofs1_hoco];
    udword_t source;
    switch (saved(SCKSCR_I)) {
        case SRC_HOCO:
            if (!hoco_usable) return 1;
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
                if (!hoco_usable) return 1;
                input = hoco;
            }
            source = input / ((pllccr & 3) + 1) * (((pllccr >> 8) + 1) >> 1) /
                     ((saved(PLLCCR2_I) & 0xF) + 1);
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

// Switches the system clock to MOCO or HOCO; 1 when OFS1 gives no usable
// HOCO frequency (the clock is then already on HOCO).
[[gnu::always_inline]] inline int change_clock_and_mode(udword_t* udwp_clk) {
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
    if ((saved(OFS1_I) & OFS1_HOCO_FIELD) == OFS1_HOCO_MOCO_FALLBACK) {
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
        const udword_t ofs1_hoco = (saved(OFS1_I) & OFS1_HOCO_FIELD) >> 9;
        if (((HOCO_VALID_MASK >> ofs1_hoco) & 1) == 0) {
            s().dwICLKValue = old_clock;
            return 1;
        }
        new_clock = HOCO_HZ[ofs1_hoco];
    }
    // The sequencer must learn the new clock whatever the order above.
    set_fckmhz(new_clock);
    unprotect_pe_entry();
    *udwp_clk = new_clock;
    s().dwICLKValue = new_clock;
    return 0;
}

// Read-back through the memory map, one byte at a time.
[[gnu::always_inline]] inline void read_page(udword_t udw_addr, udword_t udw_sz, ubyte_t* ubp_buf) {
    const volatile ubyte_t* flash = reinterpret_cast<const volatile ubyte_t*>(udw_addr);
    for (udword_t i = 0; i < udw_sz; ++i) ubp_buf[i] = flash[i];
}

constexpr udword_t READ_CHUNK = 128;

// The halfwords of one unit, low byte first. The program command waits
// after each while the data buffer is full; the configuration program
// command takes its eight at once. Unrolled: the polls dominate, not the loop.
[[gnu::always_inline]] inline void wait_buffer_free() {
    while ((FSTATR::read() & DBFULL) != 0) {
    }
}

template <bool WaitForBuffer>
[[gnu::always_inline]] inline void write_halfword(const ubyte_t* data) {
    uword_t halfword;
    __builtin_memcpy(&halfword, data, sizeof halfword);
    FACI_CMD16::write(halfword);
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
// `until`; 0: to the top of the address space) and the bytes go. A short
// last unit is first padded with 0xFF in the caller's buffer. 1 on a
// program error, at once.
template <udword_t Unit, bool ConfigArea>
[[gnu::always_inline]] inline int program_units(udword_t& adr, udword_t& udw_adr_tmp, udword_t& sz, ubyte_t*& data,
                                                udword_t until) {
    udword_t units = (sz + Unit - 1) / Unit;
    if (until != 0 && units > (until - adr + Unit - 1) / Unit) units = (until - adr + Unit - 1) / Unit;
    udword_t bytes = units * Unit;
    if (bytes > sz) {
        __aeabi_memset(data + sz, bytes - sz, 0xFF);
        bytes = sz;
    }
    adr += units * Unit;
    sz -= bytes;
    udword_t sequencer_address = ConfigArea ? adr - units * Unit : udw_adr_tmp;
    udw_adr_tmp += units * Unit;
    do {
        FSADDR::write(sequencer_address);
        FACI_CMD8::write(ConfigArea ? CMD_CONFIG_PROGRAM : CMD_PROGRAM);
        FACI_CMD8::write(static_cast<ubyte_t>(Unit / 2));
        write_unit_halfwords<Unit, !ConfigArea>(data);
        FACI_CMD8::write(CMD_FINAL);
        const udword_t status = wait_ready();
        sequencer_address += Unit;
        data += Unit;
        if ((status & PRGERR) != 0) return 1;
    } while (--units != 0);
    return 0;
}

}  // namespace

extern "C" {

int Init(udword_t /*adr*/, udword_t clk, udword_t /*fnc*/) {
    s().dwICLKValue = ICLK_BEFORE_MEASURED;
    s().dwFCKMHZChgFlg = 0;
    saveModeAndClock();
    if (check_clock_and_mode(&clk) != 0) {
        if (change_clock_and_mode(&clk) != 0) return 1;
    }
    FWEPROR::write(0x01);
    FPCKAR::write_keyed(mhz_rounded_up(clk));
    return ilgl_chk();
}

int UnInit(udword_t /*fnc*/) {
    FPCKAR::write_keyed(static_cast<ubyte_t>(saved(FPCKAR_I)));
    FENTRYR::write_keyed(READ_MODE);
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
    return 0;
}

int EraseSector(udword_t adr) {
    // Configuration areas, and everything from there up but data flash, are
    // not erased by this driver.
    if (adr >= CODE_CONFIG_AREA && adr - DATA_FLASH > DATA_FLASH_LAST - DATA_FLASH) return 0;
    return erase_block(pe_mode_entry(adr));
}

int EraseChip() {
    if constexpr (build.configuration_area) {
        return 0;
    } else {
        constexpr bool dual = build.bank_mode == catalogue::BankMode::dual;
        constexpr udword_t area_size = build.code_flash == catalogue::CodeFlash::size_1m
                                           ? (dual ? 0x80000 : 0x100000)
                                           : (dual ? 0xF8000 : 0x1F8000);
        constexpr uword_t blocks_per_area = static_cast<uword_t>(
            SMALL_BLOCKS_PER_AREA + (area_size - SMALL_BLOCKS_PER_AREA * SMALL_BLOCK) / LARGE_BLOCK);
        constexpr bool both_halves = dual && build.halves == catalogue::Halves::both;
        constexpr udword_t first_area =
            dual && build.halves == catalogue::Halves::upper ? CODE_FLASH_UPPER : CODE_FLASH_LOWER;
        constexpr uword_t uw_block_add_num = both_halves ? blocks_per_area : 0;
        constexpr uword_t code_blocks = static_cast<uword_t>(both_halves ? 2 * blocks_per_area : blocks_per_area);
        static_assert(code_blocks + DATA_BLOCKS <= 0xFFFF);

        udword_t udw_addr = pe_mode_entry(first_area);
        for (uword_t i = 0; i < code_blocks; ++i) {
            if (i == uw_block_add_num && i != 0) udw_addr = CODE_FLASH_UPPER;
            if (erase_block(udw_addr) != 0) return 1;
            const uword_t k = static_cast<uword_t>(i - (i >= uw_block_add_num ? uw_block_add_num : 0));
            udw_addr += k < SMALL_BLOCKS_PER_AREA ? SMALL_BLOCK : LARGE_BLOCK;
        }
        udw_addr = pe_mode_entry(DATA_FLASH);
        for (uword_t i = 0; i < DATA_BLOCKS; ++i, udw_addr += DATA_BLOCK) {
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
        if (adr < CODE_CONFIG_AREA) {
            failed = program_units<CODE_UNIT, false>(adr, udw_adr_tmp, sz, data, CODE_CONFIG_AREA);
        } else if (adr >= DATA_FLASH && adr < DATA_CONFIG_FROM) {
            failed = program_units<DATA_UNIT, false>(adr, udw_adr_tmp, sz, data, DATA_CONFIG_FROM);
        } else {  // either configuration area
            failed = program_units<CONFIG_UNIT, true>(adr, udw_adr_tmp, sz, data, adr < DATA_FLASH ? DATA_FLASH : 0);
        }
        if (failed != 0) return 1;
    }
    return ilgl_chk();
}

udword_t Verify(udword_t adr, udword_t sz, ubyte_t* buf) {
    FENTRYR::write_keyed(READ_MODE);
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
    FENTRYR::write_keyed(READ_MODE);
    if (sz == 0) return 0;  // an empty range is blank; no command for it
    if (adr >= DATA_FLASH && adr <= DATA_FLASH_LAST) {
        const udword_t udw_addr = pe_mode_entry(adr);
        FSADDR::write(udw_addr);
        FEADDR::write(udw_addr + sz - 1);
        FACI_CMD8::write(CMD_BLANK_CHECK);
        FACI_CMD8::write(CMD_FINAL);
        wait_ready();
        if ((FBCSTAT::read() & 1) != 0) return 1;
        return ilgl_chk();
    }
    ubyte_t ub_rd_buf[READ_CHUNK];
    for (udword_t i = 0; i < sz; i += READ_CHUNK) {
        const udword_t k = sz - i < READ_CHUNK ? sz - i : READ_CHUNK;
        read_page(adr + i, k, ub_rd_buf);
        for (udword_t j = 0; j < k; ++j) {
            if (ub_rd_buf[j] != pat) return 1;
        }
    }
    return 0;
}

}  // extern "C"
