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
#include "drivers/low_power/registers.hpp"
#include "frame/FlashOS.hpp"
#include "frame/build_served.hpp"
#include "frame/image_build.hpp"
#include "frame/memory_fill.hpp"
#include "frame/static_base.hpp"
#include "frame/status.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;

using frame::Status;
using enum frame::Status;

constexpr catalogue::low_power_build build = frame::image_build;
constexpr bool lesta = build.chip == catalogue::LowPowerChip::lesta;
using Served = frame::BuildServed;

static_assert(build.page_size == 0x800 || build.page_size == 0x400 || build.page_size == 4);
static_assert(build.erase_chip_areas == 0 || build.erase_chip_area_size != 0);

// The chip's registers (drivers/low_power/registers.hpp).
using namespace chip_registers::low_power;
using chip_registers::clocks::MOCO_HZ;
using chip_registers::clocks::SLOW_SOURCE_HZ;

// The option setting word lies in the first 4 KB, which GCC takes for a
// null-pointer offset: its address is passed through a register it cannot
// see into.
[[gnu::always_inline]] inline DWORD read_ofs1() {
    const volatile DWORD* word;
    asm("" : "=r"(word) : "0"(OFS1::address));
    return *word;
}

// Errors of an operation.
constexpr WORD ERASE_ERROR = ERROR_STATUS::ERASE_ERROR::mask;
constexpr WORD PROGRAM_ERROR = ERROR_STATUS::PROGRAM_ERROR::mask;
constexpr WORD BLANK_CHECK_ERROR = ERROR_STATUS::BLANK_CHECK_ERROR::mask;
constexpr WORD INTERNAL_ERROR = ERROR_STATUS::INTERNAL_ERROR::mask;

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
// The fastest these chips run (HOCO at 64 MHz): no cycle is shorter than
// its 15.6 ns, taken down to whole ns.
constexpr DWORD FASTEST_CLOCK_HZ = 64000000;
constexpr DWORD SHORTEST_CYCLE_NS = 1000000000u / FASTEST_CLOCK_HZ;
constexpr DWORD MIN_WRITABLE_CLOCK = 1000000;
// HOCO frequency by the OFS1 HOCO field (0: none), in the image's own
// constants: reached PC-relative.
constexpr DWORD HOCO_HZ[8] = {OFS1::HOCO_HZ[0], OFS1::HOCO_HZ[1], OFS1::HOCO_HZ[2], OFS1::HOCO_HZ[3],
                              OFS1::HOCO_HZ[4], OFS1::HOCO_HZ[5], OFS1::HOCO_HZ[6], OFS1::HOCO_HZ[7]};
// Highest system clock at which programming is allowed, by OPCCR mode;
// 0: the clock is always changed.
constexpr DWORD WRITEABLE_MAX_CLOCK[4] = {48000000, 4000000, lesta ? 2000000u : 0u, 2000000};
// Source frequency by SCKSCR code; HOCO and the main oscillator are looked up apart.
constexpr DWORD SOURCE_HZ[5] = {0, MOCO_HZ, SLOW_SOURCE_HZ, 0, SLOW_SOURCE_HZ};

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
    MODE_KEY::write(MODE_KEY::FPMCR_UNLOCK);
    FPMCR::write(ucFpmcr);
    FPMCR::write(static_cast<BYTE>(~ucFpmcr));
    FPMCR::write(ucFpmcr);
}

[[gnu::always_inline]] inline void wait_entry(BYTE mode) {
    while (PE_MODE_ENTRY::read() != mode) {
    }
}

[[gnu::noinline]] void SetReadMode() {
    SpecificSequence(FPMCR::READ_MODE);
    Wait_us(15);
    PE_MODE_ENTRY::write_keyed(PE_MODE_ENTRY::READ_MODE);
    wait_entry(PE_MODE_ENTRY::READ_MODE);
}

[[gnu::always_inline]] inline bool is_config_area(DWORD adr) { return adr - CONFIG_AREA < DATA_FLASH - CONFIG_AREA; }

// Enters the P/E mode of the address's class, through read mode, and
// returns the address as the controller's address registers take it.
[[gnu::noinline]] DWORD enterPEMode(DWORD adr) {
    if constexpr (lesta) {
        PE_MODE_ENTRY::write_keyed(PE_MODE_ENTRY::READ_MODE);
        wait_entry(PE_MODE_ENTRY::READ_MODE);
    } else {
        SetReadMode();
    }
    DWORD adrRet;
    if (adr >= DATA_FLASH) {
        DFLCTL::write(DFLCTL::ENABLE::mask);
        PE_MODE_ENTRY::write_keyed(PE_MODE_ENTRY::DATA_FLASH_PE);
        Wait_us(1);
        SpecificSequence(FPMCR::DATA_FLASH_PE);
        Wait_us(2);
        adrRet = (adr & DATA_FLASH_PE_MASK) + DATA_FLASH_PE_BASE;
        wait_entry(PE_MODE_ENTRY::DATA_FLASH_PE);
    } else {
        if (adr >= CONFIG_AREA) DFLCTL::write(DFLCTL::ENABLE::mask);
        PE_MODE_ENTRY::write_keyed(PE_MODE_ENTRY::CODE_FLASH_PE);
        SpecificSequence(FPMCR::CODE_FLASH_PE);
        Wait_us(2);
        adrRet = adr & PE_ADDRESS_MASK;
        wait_entry(PE_MODE_ENTRY::CODE_FLASH_PE);
    }
    FASR::write(is_config_area(adr) ? FASR::CONFIG_AREA::mask : 0);
    return adrRet;
}

// success unless the internal error (whose bit is the status) is set.
[[nodiscard, gnu::always_inline]] inline Status checkInternalError() {
    return static_cast<Status>(ERROR_STATUS::INTERNAL_ERROR::of(ERROR_STATUS::read()));
}

// The controller is reset after an error; the operation fails.
[[nodiscard, gnu::always_inline]] inline Status error_exit() {
    FLASH_RESET::write(1);
    FLASH_RESET::write(0);
    return failure;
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

// One operation of the flash command register; failure when the internal
// error or one of `error_bits` is set after it.
[[nodiscard, gnu::always_inline]] inline Status command(BYTE code, WORD error_bits) {
    COMMAND::write(static_cast<BYTE>(COMMAND::START | code));
    while ((OPERATION_STATUS::read() & OPERATION_STATUS::DONE::mask) == 0) {
    }
    COMMAND::write(code);
    COMMAND::write(0x00);
    while ((OPERATION_STATUS::read() & OPERATION_STATUS::DONE::mask) != 0) {
    }
    return (ERROR_STATUS::read() & (INTERNAL_ERROR | error_bits)) == 0 ? success : failure;
}

// One area or sector erase, or a blank check, of `size` bytes from `adr`.
[[nodiscard, gnu::noinline]] Status range_operation(DWORD adr, DWORD size, BYTE code, WORD error_bit) {
    set_range(enterPEMode(adr), size);
    if (command(code, error_bit) != success) return error_exit();
    return success;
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

// The operation complete bit tested by one shift into the sign.
[[gnu::always_inline]] inline bool operation_done(BYTE status) {
    return static_cast<std::int32_t>(DWORD{status} << (31 - OPERATION_STATUS::DONE::position)) < 0;
}

using PROGRAM_COMMAND = Near<COMMAND, COMMAND::address>;
using PROGRAM_DATA_LOW = Near<WRITE_DATA_LOW, COMMAND::address>;
using PROGRAM_DATA_HIGH = Near<WRITE_DATA_HIGH, COMMAND::address>;
using PROGRAM_STATUS = Near<OPERATION_STATUS, OPERATION_STATUS::address>;
using PROGRAM_ERRORS = Near<ERROR_STATUS, ERROR_STATUS::address>;

typedef WORD __attribute__((may_alias, aligned(2))) buffer_halfword;

// One unit: its data, the program command and its handshake; failure when
// the program or internal error is set after it.
template <DWORD unit, bool halfword_aligned>
[[nodiscard, gnu::always_inline]] inline Status program_unit(const BYTE* d, DWORD command, DWORD status, DWORD errors) {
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
    PROGRAM_COMMAND::write(command, COMMAND::START | COMMAND::PROGRAM);
    while (!operation_done(PROGRAM_STATUS::read(status))) {
    }
    PROGRAM_COMMAND::write(command, COMMAND::PROGRAM);
    PROGRAM_COMMAND::write(command, 0x00);
    while (operation_done(PROGRAM_STATUS::read(status))) {
    }
    return (PROGRAM_ERRORS::read(errors) & (INTERNAL_ERROR | PROGRAM_ERROR)) == 0 ? success : failure;
}

// Units of one code flash (4 bytes) or data flash (1 byte) page, from the
// start address the controller advances itself; two units a pass where the
// page has an even number. Halfwords are read as such only when `buf` is
// halfword aligned: Armv8-M Baseline has no unaligned access.
template <DWORD unit, bool halfword_aligned>
[[nodiscard, gnu::always_inline]] inline Status program_units(const BYTE* data) {
    constexpr DWORD units_per_pass = build.page_size / unit % 2 == 0 ? 2 : 1;
    const DWORD command = held_in_register(COMMAND::address);
    const DWORD status = held_in_register(OPERATION_STATUS::address);
    const DWORD errors = held_in_register(ERROR_STATUS::address);
    const BYTE* const end = data + build.page_size;
    do {
        if (program_unit<unit, halfword_aligned>(data, command, status, errors) != success) return error_exit();
        if constexpr (units_per_pass == 2) {
            if (program_unit<unit, halfword_aligned>(data + unit, command, status, errors) != success) {
                return error_exit();
            }
        }
        data += units_per_pass * unit;
    } while (data != end);
    return success;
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
[[nodiscard, gnu::always_inline]] inline Status program_config_units(DWORD adr, const BYTE* buf) {
    for (DWORD dataIndex = 0; dataIndex < build.page_size; dataIndex += 4) {
        const BYTE* data = buf + dataIndex;
        WRITE_DATA_LOW::write(static_cast<WORD>(data[0] | data[1] << 8));
        WRITE_DATA_HIGH::write(static_cast<WORD>(data[2] | data[3] << 8));
        if (const BYTE byteExCmd = extra_command(adr + dataIndex); byteExCmd != 0) {
            EXTRA_COMMAND::write(static_cast<BYTE>(COMMAND::START | byteExCmd));
            while ((OPERATION_STATUS::read() & OPERATION_STATUS::EXTRA_DONE::mask) == 0) {
            }
            EXTRA_COMMAND::write(byteExCmd);
            EXTRA_COMMAND::write(0x00);
            while ((OPERATION_STATUS::read() & OPERATION_STATUS::EXTRA_DONE::mask) != 0) {
            }
        }
        if ((ERROR_STATUS::read() & (INTERNAL_ERROR | PROGRAM_ERROR)) != 0) return error_exit();
    }
    return success;
}

[[gnu::always_inline]] inline void saveModeAndClock() {
    DWORD* v = s().wClockUserVal;
    v[PRCR_I] = PRCR::read();
    v[SCKSCR_I] = SCKSCR::read();
    v[SCKDIVCR_I] = SCKDIVCR::read();
    v[HOCOCR_I] = HOCOCR::read();
    v[MOCOCR_I] = MOCOCR::read();
    v[OFS1_I] = read_ofs1();
    v[SOPCCR_I] = SOPCCR::read();
    v[OPCCR_I] = OPCCR::read();
    v[DFLCTL_I] = DFLCTL::read();
    v[FASR_I] = FASR::read();
    v[FISR_I] = FISR::read();
}

[[gnu::always_inline]] inline DWORD hoco_field(DWORD ofs1) { return OFS1::HOCO_FREQUENCY::of(ofs1); }

// The present system clock, from the saved registers, stored through clk
// (left as the host's figure when the source is not recognised); returns the
// writable maximum clock of the present mode, 0 when a change is compulsory.
// (Lesta: checkModeAndClock, dwUserClockValue.)
[[gnu::always_inline]] inline DWORD checkClockAndMode(DWORD* clk) {
    const DWORD code = lesta ? saved(SCKSCR_I) & SCKSCR::SOURCE_BITS : saved(SCKSCR_I);
    if (code > SCKSCR::SUBCLOCK_2) return 0;
    DWORD source = SOURCE_HZ[code];
    if (code == SCKSCR::MAIN_OSC) source = *clk;
    if (code == SCKSCR::HOCO) source = HOCO_HZ[hoco_field(saved(OFS1_I))];
    if (source == 0) return 0;
    // Bits 31:24 as a power of two (Lesta: bits 26:24, 7 not recognised;
    // wUserClockDivisionIndex).
    DWORD dwordSckdivcr = SCKDIVCR::SYSTEM_BYTE::of(saved(SCKDIVCR_I));
    if constexpr (lesta) {
        dwordSckdivcr &= SCKDIVCR::SYSTEM::max;
        if (dwordSckdivcr == SCKDIVCR::SYSTEM::max) return 0;
    }
    *clk = dwordSckdivcr < 32 ? source >> dwordSckdivcr : 0;
    if ((saved(SOPCCR_I) & SOPCCR::MODE::mask) != 0) return 0;
    return WRITEABLE_MAX_CLOCK[saved(OPCCR_I) & OPCCR::MODE::mask];
}

[[gnu::always_inline]] inline void write_sckscr(BYTE source) {
    if constexpr (lesta)
        SCKSCR::write(source);
    else
        SCKSCR::write_as<WORD>(source);
}

// Switches to MOCO or HOCO with the dividers of the mode and stores the new
// clock; failure, before anything is written, when OFS1 gives no HOCO frequency
// for a switch to HOCO, so that the core never runs from an oscillator of
// unknown frequency. The oscillator is started and settled first. Of the
// source and the dividers, the one that slows the clock goes first: a
// divider that divides more before the source, one that divides less after
// it, so that the clock never runs faster than before or after the change.
// (Lesta: changeModeAndClock.)
[[nodiscard, gnu::always_inline]] inline Status changeClockAndMode(DWORD* clk) {
    const DWORD mode = saved(OPCCR_I) & OPCCR::MODE::mask;
    BYTE source = SCKSCR::MOCO;
    DWORD dividers = SCKDIVCR::UNDIVIDED;
    DWORD new_clock = MOCO_HZ;
    if (mode != 0) {
        dividers = mode == 1 ? SCKDIVCR::BY_2 : SCKDIVCR::BY_4;
        new_clock = mode == 1 ? MOCO_HZ / 2 : MOCO_HZ / 4;
    } else if (hoco_field(saved(OFS1_I)) != OFS1::MOCO_FALLBACK) {
        source = SCKSCR::HOCO;
        // The field read again: a change to HOCO takes its frequency as OFS1 gives it now.
        const DWORD field = hoco_field(read_ofs1());
        new_clock = HOCO_HZ[field];
        if (new_clock == 0) return failure;
        if (field == OFS1::HALVED) {
            dividers = SCKDIVCR::BY_2;
            new_clock /= 2;
        }
    }
    PRCR::write_keyed(PRCR::CLOCK_AND_MODE);
    if ((saved(SOPCCR_I) & SOPCCR::MODE::mask) != 0) {
        SOPCCR::write(0);
        while ((SOPCCR::read() & SOPCCR::TRANSITION::mask) != 0) {
        }
    }
    const bool switches = saved(SCKSCR_I) != source;
    if (switches) {
        if (source == SCKSCR::MOCO) {
            if (saved(MOCOCR_I) == MOCOCR::STOPPED) {
                MOCOCR::write(0);
                Wait_us(1);
            }
        } else if (saved(HOCOCR_I) == HOCOCR::STOPPED) {
            HOCOCR::write(0);
            while ((OSCSF::read() & OSCSF::HOCO_STABLE::mask) == 0) {
            }
        }
    }
    const bool divide_first = dividers > saved(SCKDIVCR_I);
    if (divide_first) SCKDIVCR::write(dividers);
    if (switches) write_sckscr(source);
    if (!divide_first) SCKDIVCR::write(dividers);
    *clk = new_clock;
    s().dwICLKValue = new_clock;
    return success;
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
    while ((OPCCR::read() & OPCCR::TRANSITION::mask) != 0) {
    }
    SOPCCR::write(static_cast<BYTE>(saved(SOPCCR_I)));
    while ((SOPCCR::read() & SOPCCR::TRANSITION::mask) != 0) {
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
    if (Served::check(adr, 1) != success) return failure;
    const DWORD dwWriteableMaxClock = checkClockAndMode(&clk);
    s().dwICLKValue = clk;
    s().dwUserICLKValue = clk;
    if (clk < MIN_WRITABLE_CLOCK || clk > dwWriteableMaxClock) {
        if (changeClockAndMode(&clk) != success) return failure;
    }
    enterPEMode(adr);  // (dwDummyAdr: the P/E address is not used)
    FISR::write(static_cast<BYTE>((FISR::read() & ~BYTE{FISR::CLOCK_FIGURE::mask}) | clock_figure(s().dwICLKValue)));
    FLASH_RESET::write(1);
    FLASH_RESET::write(0);
    SetReadMode();
    return checkInternalError();
}

int UnInit(DWORD /*fnc*/) {
    if constexpr (lesta) PRCR::write_keyed(PRCR::CLOCK_AND_MODE);
    restoreModeAndClock();
    PRCR::write_keyed(static_cast<BYTE>(saved(PRCR_I)));
    // The clock restored may run faster than Init's: the wait takes the
    // faster figure (0, an unknown clock, counting as the fastest).
    if (s().dwUserICLKValue - 1 > s().dwICLKValue - 1) s().dwICLKValue = s().dwUserICLKValue;
    SetReadMode();
    return success;
}

int EraseSector(DWORD adr) {
    // The configuration area is never erased: there the address alone counts.
    const bool config_area = is_config_area(adr);
    if (Served::check(adr, config_area ? 1 : build.sector_size) != success) return failure;
    if (config_area) return success;
    return range_operation(adr, build.sector_size, COMMAND::SECTOR_ERASE, ERASE_ERROR);
}

int EraseChip() {
    // (Lorin: byteIsFailed, dwEraseChipStartAdr; Lesta: byteResult.)
    DWORD dwEraseChipStartAdr = build.erase_chip_base;
    for (DWORD area = 0; area < build.erase_chip_areas; ++area) {
        const Status erased =
            range_operation(dwEraseChipStartAdr, build.erase_chip_area_size, COMMAND::AREA_ERASE, ERASE_ERROR);
        if (erased != success) return failure;
        dwEraseChipStartAdr += build.erase_chip_area_size;
    }
    return success;
}

int ProgramPage(DWORD adr, DWORD sz, BYTE* buf) {
    // A whole page is programmed, whatever sz up to it; more than a page
    // would be reported done with the rest not written.
    if (sz > build.page_size || Served::check(adr, build.page_size) != success) return failure;
    if (sz < build.page_size) __aeabi_memset(buf + sz, build.page_size - sz, 0xFF);
    const DWORD dwTargetAddressPE = enterPEMode(adr);
    if (is_config_area(adr)) return program_config_units(adr, buf);
    set_start_address(dwTargetAddressPE);
    if (adr >= DATA_FLASH) return program_units<1, false>(buf);
    if ((reinterpret_cast<DWORD>(buf) & 1) == 0) return program_units<4, true>(buf);
    return program_units<4, false>(buf);
}

DWORD Verify(DWORD adr, DWORD sz, BYTE* buf) {
    if (Served::check(adr, sz) != success) return verify_failure(adr, sz);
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
    if (Served::check(adr, sz) != success) return failure;
    // The configuration area is reported blank; so is an empty range,
    // without a command.
    if (is_config_area(adr) || sz == 0) return success;
    const BYTE code = adr < CONFIG_AREA ? COMMAND::BLANK_CHECK_CODE : COMMAND::BLANK_CHECK_DATA;
    return range_operation(adr, sz, code, BLANK_CHECK_ERROR);
}

}  // extern "C"
