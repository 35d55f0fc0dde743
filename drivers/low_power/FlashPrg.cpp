// SPDX-License-Identifier: Apache-2.0
// Flash programming algorithm of the low-power, register-driven flash
// controller (Lorin, Lesta): code flash, data flash and the configuration
// area, told apart by the address at run time. An operation writes its start
// and end addresses or its write data into dedicated registers and a command
// byte into a command register, then polls a completion flag.
//
// The build (ORVEL_IMAGE_BUILD) gives the chip, the sector size of
// EraseSector, the page size of ProgramPage and the areas EraseChip erases.
// The Lesta driver is the Lorin driver with the few differences marked
// `lesta` below; its own names for the same things are given beside them.
#include <cstdint>

#include "catalogue/catalogue.hpp"
#include "drivers/common/clock_mhz.hpp"
#include "drivers/common/read_back.hpp"
#include "frame/FlashOS.hpp"
#include "frame/memory_fill.hpp"
#include "frame/registers.hpp"
#include "frame/served_range.hpp"
#include "frame/static_base.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;

constexpr catalogue::low_power_build build = catalogue::builds::ORVEL_IMAGE_BUILD;
constexpr bool lesta = build.chip == catalogue::LowPowerChip::lesta;
// Every address an entry point accepts lies in one of these.
struct BuildMemories {
    static constexpr catalogue::MemoryMap memories = catalogue::memories_of(build);
};
using Served = frame::ServedMemories<BuildMemories>;

static_assert(build.page_size == 0x800 || build.page_size == 0x400 || build.page_size == 4);
static_assert(build.erase_chip_areas == 0 || build.erase_chip_area_size != 0);

// Write keys of the chip: in the high byte of each 16-bit write, and the
// unlock key of the flash mode control register.
constexpr BYTE PRCR_KEY = 0xA5;
constexpr BYTE PE_MODE_ENTRY_KEY = 0xAA;
constexpr BYTE FPMCR_UNLOCK_KEY = 0xA5;

using frame::KeyedRegister;
using frame::Register;

// Clock generator, operating mode and protection.
using PRCR = KeyedRegister<0x4001E3FE, PRCR_KEY>;
using SCKSCR = Register<BYTE, 0x4001E026>;
using SCKSCR_16 = Register<WORD, 0x4001E026>;  // the Lorin clock change stores a halfword
using SCKDIVCR = Register<DWORD, 0x4001E020>;
using HOCOCR = Register<BYTE, 0x4001E036>;
using MOCOCR = Register<BYTE, 0x4001E038>;
using OSC_STABLE = Register<BYTE, 0x4001E03C>;
using OPCCR = Register<BYTE, 0x4001E0A0>;
using SOPCCR = Register<BYTE, 0x4001E0AA>;
// Option setting word in code flash. Its address lies in the first 4 KB,
// which GCC takes for a null-pointer offset: the address is passed through
// a register it cannot see into.
struct OFS1 {
    [[gnu::always_inline]] static DWORD read() {
        const volatile DWORD* word;
        asm("" : "=r"(word) : "0"(0x00000404u));
        return *word;
    }
};

// Flash controller.
using DFLCTL = Register<BYTE, 0x407EC090>;
using FPMCR = Register<BYTE, 0x407EC100>;
using FASR = Register<BYTE, 0x407EC104>;
using START_ADDRESS_LOW = Register<WORD, 0x407EC108>;
using START_ADDRESS_HIGH = Register<WORD, 0x407EC110>;
using COMMAND = Register<BYTE, 0x407EC114>;
using END_ADDRESS_LOW = Register<WORD, 0x407EC118>;
using END_ADDRESS_HIGH = Register<WORD, 0x407EC120>;
using FLASH_RESET = Register<BYTE, 0x407EC124>;
using OPERATION_STATUS = Register<BYTE, 0x407EC12C>;
using WRITE_DATA_LOW = Register<WORD, 0x407EC130>;
using WRITE_DATA_HIGH = Register<WORD, 0x407EC138>;
using MODE_KEY = Register<BYTE, 0x407EC180>;
using FISR = Register<BYTE, 0x407EC1D8>;
using EXTRA_COMMAND = Register<BYTE, 0x407EC1DC>;
using ERROR_STATUS = Register<WORD, 0x407EC1F0>;
using PE_MODE_ENTRY = KeyedRegister<0x407EFFB0, PE_MODE_ENTRY_KEY>;

// Operation status and error status bits.
constexpr BYTE OPERATION_DONE = 1u << 6;
constexpr BYTE EXTRA_OPERATION_DONE = 1u << 7;
constexpr WORD ERASE_ERROR = 1u << 0;
constexpr WORD PROGRAM_ERROR = 1u << 1;
constexpr WORD BLANK_CHECK_ERROR = 1u << 3;
constexpr WORD INTERNAL_ERROR = 1u << 4;

// Commands: the start byte is 0x80 OR the code.
constexpr BYTE COMMAND_START = 0x80;
constexpr BYTE CMD_PROGRAM = 0x01;
constexpr BYTE CMD_BLANK_CHECK_CODE = 0x03;
constexpr BYTE CMD_BLANK_CHECK_DATA = 0x0B;
constexpr BYTE CMD_SECTOR_ERASE = 0x04;
constexpr BYTE CMD_AREA_ERASE = 0x06;

// Modes: entry register values (as written, low byte, and as read back) and
// the FPMCR value of each.
constexpr BYTE READ_MODE = 0x00;
constexpr BYTE CODE_FLASH_PE = 0x01;
constexpr BYTE DATA_FLASH_PE = 0x80;
constexpr BYTE FPMCR_READ = 0x08;
constexpr BYTE FPMCR_CODE_FLASH_PE = 0x02;
constexpr BYTE FPMCR_DATA_FLASH_PE = 0x10;

// Address classes: below CONFIG_AREA code flash, from DATA_FLASH data
// flash, the configuration area in between.
constexpr DWORD CONFIG_AREA = 0x01010000;
constexpr DWORD DATA_FLASH = 0x40100000;
constexpr DWORD PE_ADDRESS_MASK = 0x000FFFFF;
constexpr DWORD DATA_FLASH_PE_BASE = 0xFE000000;
// Lesta: the data flash P/E address keeps only the low 16 bits of the offset.
constexpr DWORD DATA_FLASH_PE_MASK = lesta ? 0x0000FFFF : PE_ADDRESS_MASK;

// Extra-area commands: unit address - first, rotated right by 3, indexes
// them. Lorin: 0x01010008 and 0x01010010 give 0x02, then 0x03 to 0x06 in
// steps of 8 up to 0x01010030. Lesta: from 0x01010010 only.
constexpr DWORD EXTRA_COMMAND_FIRST = lesta ? 0x01010010 : 0x01010008;
constexpr DWORD EXTRA_COMMAND_LAST_INDEX = lesta ? 4 : 5;

// Clocks.
constexpr DWORD MOCO_HZ = 8000000;
// The fastest these chips run (HOCO at 64 MHz): no cycle is shorter than
// its 15.6 ns, taken down to whole ns.
constexpr DWORD FASTEST_CLOCK_HZ = 64000000;
constexpr DWORD SHORTEST_CYCLE_NS = 1000000000u / FASTEST_CLOCK_HZ;
constexpr DWORD SUBCLOCK_HZ = 32768;
constexpr DWORD MIN_WRITABLE_CLOCK = 1000000;
// HOCO frequency by OFS1 bits 14:12; 0: the field selects no HOCO frequency.
constexpr DWORD HOCO_HZ[8] = {24000000, 0, 32000000, 0, 48000000, 64000000, 0, 0};
constexpr DWORD OFS1_HOCO_SHIFT = 12;
constexpr DWORD HOCO_FIELD_MOCO = 7;     // a clock change selects MOCO
constexpr DWORD HOCO_FIELD_HALVED = 5;   // 64 MHz, run at 32 MHz
// Highest system clock at which programming is allowed, by OPCCR mode;
// 0: the clock is always changed.
constexpr DWORD WRITEABLE_MAX_CLOCK[4] = {48000000, 4000000, lesta ? 2000000u : 0u, 2000000};
constexpr DWORD SCKDIVCR_UNDIVIDED = 0x00000000;
constexpr DWORD SCKDIVCR_BY_2 = 0x01000101;
constexpr DWORD SCKDIVCR_BY_4 = 0x02000202;
constexpr BYTE OPCCR_MODE = 0x03;
constexpr BYTE MODE_TRANSITION = 0x10;  // OPCCR and SOPCCR
constexpr BYTE SOPCCR_FORCE_CHANGE = 0x01;
constexpr BYTE HOCO_STABLE = 0x01;
constexpr BYTE OSC_STOPPED = 1;
constexpr BYTE FISR_CLOCK_FIGURE = 0x3F;  // bits 5:0; the other bits are kept

enum SCKSCR_SOURCE : BYTE { SRC_HOCO = 0, SRC_MOCO = 1, SRC_SUBCLOCK = 2, SRC_MAIN_OSC = 3, SRC_SUBCLOCK_2 = 4 };
// Source frequency by SCKSCR code; HOCO and the main oscillator are looked up apart.
constexpr DWORD SOURCE_HZ[5] = {0, MOCO_HZ, SUBCLOCK_HZ, 0, SUBCLOCK_HZ};

// Index of each saved register in wClockUserVal (Lesta: userRegisterValue).
enum REG_DATA : BYTE {
    PRCR_I,
    SCKSCR_I,
    SCKDIVCR_I,
    HOCOCR_I,
    MOCOCR_I,
    SOPCCR_I,
    OPCCR_I,
    OFS1_I,
    DFLCTL_I,
    FASR_I,
    FISR_I,
    REG_MAX
};

// The image's static data, at the static base.
struct Statics {
    DWORD zero_word;                // offset 0: the image's initialised word
    DWORD dwICLKValue;              // system clock that Wait_us assumes
    DWORD wClockUserVal[REG_MAX];   // registers as Init found them
    DWORD dwUserICLKValue;          // the system clock Init found, which UnInit restores
};
ORVEL_IMAGE_STATICS(Statics);

[[gnu::always_inline]] inline Statics& s() { return frame::statics<Statics>(); }
[[gnu::always_inline]] inline DWORD saved(REG_DATA r) { return s().wClockUserVal[r]; }

// A pass of the busy wait: the count and the branch on it, each depending
// on the one before, so no core runs a pass in fewer cycles than it has
// instructions.
constexpr DWORD CYCLES_PER_PASS = 2;

// Busy wait of at least us microseconds at dwICLKValue, the pass count
// rounded up, at least one pass. A cycle is never taken as shorter than the
// fastest clock allows; an unknown clock (0) waits as at that clock.
[[gnu::noinline]] void Wait_us(DWORD us) {
    const DWORD clock = s().dwICLKValue;
    DWORD dwTotalNsPerCycle = clock == 0 ? 0 : 1000000000u / clock;
    if (dwTotalNsPerCycle < SHORTEST_CYCLE_NS) dwTotalNsPerCycle = SHORTEST_CYCLE_NS;
    const DWORD ns_per_pass = dwTotalNsPerCycle * CYCLES_PER_PASS;
    DWORD dwCount = (us * 1000u + ns_per_pass - 1) / ns_per_pass;
    // A count of 0 still makes one pass: 0 - 1 borrows, and bhi falls through.
    asm volatile(
        "1:\n\t"
        "sub %0, #1\n\t"  // (flag-setting: the asm is read in divided syntax)
        "bhi 1b"
        : "+l"(dwCount)
        :
        : "cc");
}

// The protected write of FPMCR: unlock key, value, complement, value.
[[gnu::always_inline]] inline void SpecificSequence(BYTE ucFpmcr) {
    MODE_KEY::write(FPMCR_UNLOCK_KEY);
    FPMCR::write(ucFpmcr);
    FPMCR::write(static_cast<BYTE>(~ucFpmcr));
    FPMCR::write(ucFpmcr);
}

[[gnu::always_inline]] inline void wait_entry(BYTE mode) {
    while (PE_MODE_ENTRY::read() != mode) {
    }
}

[[gnu::noinline]] void SetReadMode() {
    SpecificSequence(FPMCR_READ);
    Wait_us(15);
    PE_MODE_ENTRY::write_keyed(READ_MODE);
    wait_entry(READ_MODE);
}

[[gnu::always_inline]] inline bool is_config_area(DWORD adr) { return adr - CONFIG_AREA < DATA_FLASH - CONFIG_AREA; }

// Enters the P/E mode of the address's class, through read mode, and
// returns the address as the controller's address registers take it.
[[gnu::noinline]] DWORD enterPEMode(DWORD adr) {
    if constexpr (lesta) {
        PE_MODE_ENTRY::write_keyed(READ_MODE);
        wait_entry(READ_MODE);
    } else {
        SetReadMode();
    }
    DWORD adrRet;
    if (adr >= DATA_FLASH) {
        DFLCTL::write(1);
        PE_MODE_ENTRY::write_keyed(DATA_FLASH_PE);
        Wait_us(1);
        SpecificSequence(FPMCR_DATA_FLASH_PE);
        Wait_us(2);
        adrRet = (adr & DATA_FLASH_PE_MASK) + DATA_FLASH_PE_BASE;
        wait_entry(DATA_FLASH_PE);
    } else {
        if (adr >= CONFIG_AREA) DFLCTL::write(1);
        PE_MODE_ENTRY::write_keyed(CODE_FLASH_PE);
        SpecificSequence(FPMCR_CODE_FLASH_PE);
        Wait_us(2);
        adrRet = adr & PE_ADDRESS_MASK;
        wait_entry(CODE_FLASH_PE);
    }
    FASR::write(is_config_area(adr) ? 1 : 0);
    return adrRet;
}

[[gnu::always_inline]] inline int checkInternalError() { return (ERROR_STATUS::read() & INTERNAL_ERROR) >> 4; }

// The controller is reset after an error; the operation returns 1.
[[gnu::always_inline]] inline int error_exit() {
    FLASH_RESET::write(1);
    FLASH_RESET::write(0);
    return 1;
}

[[gnu::always_inline]] inline void set_start_address(DWORD pe) {
    START_ADDRESS_LOW::write(static_cast<WORD>(pe));
    START_ADDRESS_HIGH::write(static_cast<WORD>(pe >> 16));
}

[[gnu::always_inline]] inline void set_range(DWORD pe, DWORD size) {
    set_start_address(pe);
    const DWORD end = pe + size - 1;
    END_ADDRESS_LOW::write(static_cast<WORD>(end));
    END_ADDRESS_HIGH::write(static_cast<WORD>(end >> 16));
}

// One operation of the flash command register; true when the internal
// error or one of `error_bits` is set after it.
[[gnu::always_inline]] inline bool command_fails(BYTE code, WORD error_bits) {
    COMMAND::write(static_cast<BYTE>(COMMAND_START | code));
    while ((OPERATION_STATUS::read() & OPERATION_DONE) == 0) {
    }
    COMMAND::write(code);
    COMMAND::write(0x00);
    while ((OPERATION_STATUS::read() & OPERATION_DONE) != 0) {
    }
    return (ERROR_STATUS::read() & (INTERNAL_ERROR | error_bits)) != 0;
}

// One area or sector erase, or a blank check, of `size` bytes from `adr`.
[[gnu::noinline]] int range_operation(DWORD adr, DWORD size, BYTE code, WORD error_bit) {
    set_range(enterPEMode(adr), size);
    if (command_fails(code, error_bit)) return error_exit();
    return 0;
}

// A register reached from a base address the compiler keeps in a register:
// with eight low registers in Armv8-M Baseline, the program loop would
// otherwise load each register's address anew for every unit.
template <typename Reg, DWORD Base>
struct Near {
    using value_type = typename Reg::value_type;
    // Within the immediate offset of a load or store of that width.
    static_assert(Reg::address >= Base && Reg::address - Base < 32 * sizeof(value_type));
    [[gnu::always_inline]] static value_type read(DWORD base) {
        return *reinterpret_cast<volatile value_type*>(base + (Reg::address - Base));
    }
    [[gnu::always_inline]] static void write(DWORD base, value_type value) {
        *reinterpret_cast<volatile value_type*>(base + (Reg::address - Base)) = value;
    }
};

[[gnu::always_inline]] inline DWORD held_in_register(DWORD value) {
    asm("" : "+r"(value));
    return value;
}

// Bit 6 (operation complete) tested by one shift into the sign.
[[gnu::always_inline]] inline bool operation_done(BYTE status) {
    return static_cast<std::int32_t>(DWORD{status} << 25) < 0;
}

using PROGRAM_COMMAND = Near<COMMAND, COMMAND::address>;
using PROGRAM_DATA_LOW = Near<WRITE_DATA_LOW, COMMAND::address>;
using PROGRAM_DATA_HIGH = Near<WRITE_DATA_HIGH, COMMAND::address>;
using PROGRAM_STATUS = Near<OPERATION_STATUS, OPERATION_STATUS::address>;
using PROGRAM_ERRORS = Near<ERROR_STATUS, ERROR_STATUS::address>;

typedef WORD __attribute__((may_alias, aligned(2))) buffer_halfword;

// Units of one code flash (4 bytes) or data flash (1 byte) page, from the
// start address the controller advances itself; two units a pass where the
// page has an even number. Halfwords are read as such only when `buf` is
// halfword aligned: Armv8-M Baseline has no unaligned access.
// One unit: its data, the program command and its handshake; true when the
// program or internal error is set after it.
template <DWORD unit, bool halfword_aligned>
[[gnu::always_inline]] inline bool unit_fails(const BYTE* d, DWORD command, DWORD status, DWORD errors) {
    if constexpr (unit == 1) {
        PROGRAM_DATA_LOW::write(command, d[0]);
    } else if constexpr (halfword_aligned) {
        const auto* halfwords = reinterpret_cast<const buffer_halfword*>(d);
        PROGRAM_DATA_LOW::write(command, halfwords[0]);
        PROGRAM_DATA_HIGH::write(command, halfwords[1]);
    } else {
        PROGRAM_DATA_LOW::write(command, static_cast<WORD>(d[0] | d[1] << 8));
        PROGRAM_DATA_HIGH::write(command, static_cast<WORD>(d[2] | d[3] << 8));
    }
    PROGRAM_COMMAND::write(command, COMMAND_START | CMD_PROGRAM);
    while (!operation_done(PROGRAM_STATUS::read(status))) {
    }
    PROGRAM_COMMAND::write(command, CMD_PROGRAM);
    PROGRAM_COMMAND::write(command, 0x00);
    while (operation_done(PROGRAM_STATUS::read(status))) {
    }
    return (PROGRAM_ERRORS::read(errors) & (INTERNAL_ERROR | PROGRAM_ERROR)) != 0;
}

// Units of one code flash (4 bytes) or data flash (1 byte) page, from the
// start address the controller advances itself; two units a pass where the
// page has an even number. Halfwords are read as such only when `buf` is
// halfword aligned: Armv8-M Baseline has no unaligned access.
template <DWORD unit, bool halfword_aligned>
[[gnu::always_inline]] inline int program_units(const BYTE* data) {
    constexpr DWORD units_per_pass = build.page_size / unit % 2 == 0 ? 2 : 1;
    const DWORD command = held_in_register(COMMAND::address);
    const DWORD status = held_in_register(OPERATION_STATUS::address);
    const DWORD errors = held_in_register(ERROR_STATUS::address);
    const BYTE* const end = data + build.page_size;
    do {
        if (unit_fails<unit, halfword_aligned>(data, command, status, errors)) return error_exit();
        if constexpr (units_per_pass == 2) {
            if (unit_fails<unit, halfword_aligned>(data + unit, command, status, errors)) return error_exit();
        }
        data += units_per_pass * unit;
    } while (data != end);
    return 0;
}

// The extra-area command of a configuration-area unit; 0: none.
[[gnu::always_inline]] inline BYTE extra_command(DWORD unit_address) {
    const DWORD offset = unit_address - EXTRA_COMMAND_FIRST;
    const DWORD index = offset >> 3 | offset << 29;
    if (index > EXTRA_COMMAND_LAST_INDEX) return 0;
    if constexpr (lesta) return static_cast<BYTE>(index + 2);
    return static_cast<BYTE>(index == 0 ? 2 : index + 1);
}

// Configuration-area units: loaded into the write data register, each
// written by the extra-area command of its address, if it has one.
[[gnu::always_inline]] inline int program_config_units(DWORD adr, const BYTE* buf) {
    for (DWORD dataIndex = 0; dataIndex < build.page_size; dataIndex += 4) {
        const BYTE* data = buf + dataIndex;
        WRITE_DATA_LOW::write(static_cast<WORD>(data[0] | data[1] << 8));
        WRITE_DATA_HIGH::write(static_cast<WORD>(data[2] | data[3] << 8));
        if (const BYTE byteExCmd = extra_command(adr + dataIndex); byteExCmd != 0) {
            EXTRA_COMMAND::write(static_cast<BYTE>(COMMAND_START | byteExCmd));
            while ((OPERATION_STATUS::read() & EXTRA_OPERATION_DONE) == 0) {
            }
            EXTRA_COMMAND::write(byteExCmd);
            EXTRA_COMMAND::write(0x00);
            while ((OPERATION_STATUS::read() & EXTRA_OPERATION_DONE) != 0) {
            }
        }
        if ((ERROR_STATUS::read() & (INTERNAL_ERROR | PROGRAM_ERROR)) != 0) return error_exit();
    }
    return 0;
}

[[gnu::always_inline]] inline void saveModeAndClock() {
    DWORD* v = s().wClockUserVal;
    v[PRCR_I] = PRCR::read();
    v[SCKSCR_I] = SCKSCR::read();
    v[SCKDIVCR_I] = SCKDIVCR::read();
    v[HOCOCR_I] = HOCOCR::read();
    v[MOCOCR_I] = MOCOCR::read();
    v[OFS1_I] = OFS1::read();
    v[SOPCCR_I] = SOPCCR::read();
    v[OPCCR_I] = OPCCR::read();
    v[DFLCTL_I] = DFLCTL::read();
    v[FASR_I] = FASR::read();
    v[FISR_I] = FISR::read();
}

[[gnu::always_inline]] inline DWORD hoco_field(DWORD ofs1) { return ofs1 >> OFS1_HOCO_SHIFT & 7; }

// The present system clock, from the saved registers, stored through clk
// (left as the host's figure when the source is not recognised); returns the
// writable maximum clock of the present mode, 0 when a change is compulsory.
// (Lesta: checkModeAndClock, dwUserClockValue.)
[[gnu::always_inline]] inline DWORD checkClockAndMode(DWORD* clk) {
    const DWORD code = lesta ? saved(SCKSCR_I) & 7 : saved(SCKSCR_I);
    if (code > SRC_SUBCLOCK_2) return 0;
    DWORD source = SOURCE_HZ[code];
    if (code == SRC_MAIN_OSC) source = *clk;
    if (code == SRC_HOCO) source = HOCO_HZ[hoco_field(saved(OFS1_I))];
    if (source == 0) return 0;
    // Bits 31:24 as a power of two (Lesta: bits 26:24, 7 not recognised;
    // wUserClockDivisionIndex).
    DWORD dwordSckdivcr = saved(SCKDIVCR_I) >> 24;
    if constexpr (lesta) {
        dwordSckdivcr &= 7;
        if (dwordSckdivcr == 7) return 0;
    }
    *clk = dwordSckdivcr < 32 ? source >> dwordSckdivcr : 0;
    if ((saved(SOPCCR_I) & SOPCCR_FORCE_CHANGE) != 0) return 0;
    return WRITEABLE_MAX_CLOCK[saved(OPCCR_I) & OPCCR_MODE];
}

[[gnu::always_inline]] inline void write_sckscr(BYTE source) {
    if constexpr (lesta)
        SCKSCR::write(source);
    else
        SCKSCR_16::write(source);
}

// Switches to MOCO or HOCO with the dividers of the mode and stores the new
// clock; 1, before anything is written, when OFS1 gives no HOCO frequency
// for a switch to HOCO, so that the core never runs from an oscillator of
// unknown frequency. The oscillator is started and settled first. Of the
// source and the dividers, the one that slows the clock goes first: a
// divider that divides more before the source, one that divides less after
// it, so that the clock never runs faster than before or after the change.
// (Lesta: changeModeAndClock.)
[[gnu::always_inline]] inline int changeClockAndMode(DWORD* clk) {
    const DWORD mode = saved(OPCCR_I) & OPCCR_MODE;
    BYTE source = SRC_MOCO;
    DWORD dividers = SCKDIVCR_UNDIVIDED;
    DWORD new_clock = MOCO_HZ;
    if (mode != 0) {
        dividers = mode == 1 ? SCKDIVCR_BY_2 : SCKDIVCR_BY_4;
        new_clock = mode == 1 ? MOCO_HZ / 2 : MOCO_HZ / 4;
    } else if (hoco_field(saved(OFS1_I)) != HOCO_FIELD_MOCO) {
        source = SRC_HOCO;
        // The field read again: a change to HOCO takes its frequency as OFS1 gives it now.
        const DWORD field = hoco_field(OFS1::read());
        new_clock = HOCO_HZ[field];
        if (new_clock == 0) return 1;
        if (field == HOCO_FIELD_HALVED) {
            dividers = SCKDIVCR_BY_2;
            new_clock /= 2;
        }
    }
    PRCR::write_keyed(0x03);
    if ((saved(SOPCCR_I) & SOPCCR_FORCE_CHANGE) != 0) {
        SOPCCR::write(0);
        while ((SOPCCR::read() & MODE_TRANSITION) != 0) {
        }
    }
    const bool switches = saved(SCKSCR_I) != source;
    if (switches) {
        if (source == SRC_MOCO) {
            if (saved(MOCOCR_I) == OSC_STOPPED) {
                MOCOCR::write(0);
                Wait_us(1);
            }
        } else if (saved(HOCOCR_I) == OSC_STOPPED) {
            HOCOCR::write(0);
            while ((OSC_STABLE::read() & HOCO_STABLE) == 0) {
            }
        }
    }
    const bool divide_first = dividers > saved(SCKDIVCR_I);
    if (divide_first) SCKDIVCR::write(dividers);
    if (switches) write_sckscr(source);
    if (!divide_first) SCKDIVCR::write(dividers);
    *clk = new_clock;
    s().dwICLKValue = new_clock;
    return 0;
}

// The saved source and dividers back, the one that slows the clock first
// (as in the change).
[[gnu::always_inline]] inline void restoreModeAndClock() {
    const DWORD dividers = saved(SCKDIVCR_I);
    const bool divide_first = dividers > SCKDIVCR::read();
    if (divide_first) SCKDIVCR::write(dividers);
    SCKSCR::write(static_cast<BYTE>(saved(SCKSCR_I)));
    if (!divide_first) SCKDIVCR::write(dividers);
    MOCOCR::write(static_cast<BYTE>(saved(MOCOCR_I)));
    HOCOCR::write(static_cast<BYTE>(saved(HOCOCR_I)));
    OPCCR::write(static_cast<BYTE>(saved(OPCCR_I)));
    while ((OPCCR::read() & MODE_TRANSITION) != 0) {
    }
    SOPCCR::write(static_cast<BYTE>(saved(SOPCCR_I)));
    while ((SOPCCR::read() & MODE_TRANSITION) != 0) {
    }
    DFLCTL::write(static_cast<BYTE>(saved(DFLCTL_I)));
    FASR::write(static_cast<BYTE>(saved(FASR_I)));
    FISR::write(static_cast<BYTE>(saved(FISR_I)));
}

// Clock figure of the controller from the system clock in whole MHz, rounded up.
[[gnu::always_inline]] inline BYTE clock_figure(DWORD hz) {
    const BYTE byteClk = drivers::mhz_rounded_up(hz);
    return static_cast<BYTE>(byteClk >= 33 ? byteClk / 2 + 15 : byteClk - 1);
}

using drivers::READ_CHUNK;
using drivers::read_page;  // readpage in the Lorin driver

// Verify's failure value, worked out where it is returned: kept live across
// Verify's loop, it would cost these cores of eight low registers a stack slot.
[[gnu::noinline]] DWORD verify_failure(DWORD adr, DWORD sz) { return drivers::verify_failure(adr, sz); }

}  // namespace

extern "C" {

int Init(DWORD adr, DWORD clk, DWORD /*fnc*/) {
    s().dwICLKValue = 0;
    // Saved even for an address refused, so that UnInit puts back what is there.
    saveModeAndClock();
    if (!Served::hold(adr, 1)) return 1;
    const DWORD dwWriteableMaxClock = checkClockAndMode(&clk);
    s().dwICLKValue = clk;
    s().dwUserICLKValue = clk;
    if (clk < MIN_WRITABLE_CLOCK || clk > dwWriteableMaxClock) {
        if (changeClockAndMode(&clk) != 0) return 1;
    }
    enterPEMode(adr);  // (dwDummyAdr: the P/E address is not used)
    FISR::write(static_cast<BYTE>((FISR::read() & ~FISR_CLOCK_FIGURE) | clock_figure(s().dwICLKValue)));
    FLASH_RESET::write(1);
    FLASH_RESET::write(0);
    SetReadMode();
    return checkInternalError();
}

int UnInit(DWORD /*fnc*/) {
    if constexpr (lesta) PRCR::write_keyed(0x03);
    restoreModeAndClock();
    PRCR::write_keyed(static_cast<BYTE>(saved(PRCR_I)));
    // The clock restored may run faster than Init's: the wait takes the
    // faster figure (0, an unknown clock, counting as the fastest).
    if (s().dwUserICLKValue - 1 > s().dwICLKValue - 1) s().dwICLKValue = s().dwUserICLKValue;
    SetReadMode();
    return 0;
}

int EraseSector(DWORD adr) {
    // The configuration area is never erased: there the address alone counts.
    const bool config_area = is_config_area(adr);
    if (!Served::hold(adr, config_area ? 1 : build.sector_size)) return 1;
    if (config_area) return 0;
    return range_operation(adr, build.sector_size, CMD_SECTOR_ERASE, ERASE_ERROR);
}

int EraseChip() {
    // (Lorin: byteIsFailed, dwEraseChipStartAdr; Lesta: byteResult.)
    DWORD dwEraseChipStartAdr = build.erase_chip_base;
    for (DWORD area = 0; area < build.erase_chip_areas; ++area) {
        if (range_operation(dwEraseChipStartAdr, build.erase_chip_area_size, CMD_AREA_ERASE, ERASE_ERROR) != 0)
            return 1;
        dwEraseChipStartAdr += build.erase_chip_area_size;
    }
    return 0;
}

int ProgramPage(DWORD adr, DWORD sz, BYTE* buf) {
    // A whole page is programmed, whatever sz up to it; more than a page
    // would be reported done with the rest not written.
    if (sz > build.page_size || !Served::hold(adr, build.page_size)) return 1;
    if (sz < build.page_size) __aeabi_memset(buf + sz, build.page_size - sz, 0xFF);
    const DWORD dwTargetAddressPE = enterPEMode(adr);
    if (is_config_area(adr)) return program_config_units(adr, buf);
    set_start_address(dwTargetAddressPE);
    if (adr >= DATA_FLASH) return program_units<1, false>(buf);
    if ((reinterpret_cast<DWORD>(buf) & 1) == 0) return program_units<4, true>(buf);
    return program_units<4, false>(buf);
}

DWORD Verify(DWORD adr, DWORD sz, BYTE* buf) {
    if (!Served::hold(adr, sz)) return verify_failure(adr, sz);
    SetReadMode();
    BYTE byte_rd_buf[READ_CHUNK];
    for (DWORD j = 0; j < sz;) {
        const DWORD m = sz - j < READ_CHUNK ? sz - j : READ_CHUNK;
        read_page(adr + j, m, byte_rd_buf);
        for (DWORD i = 0; i < m; ++i, ++j) {
            if (byte_rd_buf[i] != buf[j]) return verify_failure(adr, sz);
        }
    }
    return adr + sz;
}

int BlankCheck(DWORD adr, DWORD sz, BYTE /*pat*/) {
    if (!Served::hold(adr, sz)) return 1;
    // The configuration area is reported blank; so is an empty range,
    // without a command.
    if (is_config_area(adr) || sz == 0) return 0;
    const BYTE code = adr < CONFIG_AREA ? CMD_BLANK_CHECK_CODE : CMD_BLANK_CHECK_DATA;
    return range_operation(adr, sz, code, BLANK_CHECK_ERROR);
}

}  // extern "C"
