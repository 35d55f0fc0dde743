// SPDX-License-Identifier: Apache-2.0
// Steps of the command-issuing flash sequencer, shared by the drivers of the
// chips that have one (high-performance and mid-range): P/E mode entry, the
// command sequences with their polls, the error check, the program loop of
// one region's write units, and the read-back of Verify and BlankCheck.
//
// A driver names where its chip keeps the sequencer in a map type and uses
// Steps<that type>. The steps are inlined into the entry points, except those
// marked noinline, which an image then carries once. Nothing here holds
// static data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "drivers/common/clock_mhz.hpp"
#include "drivers/common/read_back.hpp"
#include "frame/memory_fill.hpp"
#include "frame/registers.hpp"

namespace sequencer {

using udword_t = std::uint32_t;
using uword_t = std::uint16_t;
using ubyte_t = std::uint8_t;

// A chip's sequencer, as the driver's Map type gives it in static constexpr
// members: register addresses, and how addresses map to the P/E modes.
//   udword_t pe_mode_entry       16-bit, written (pe_mode_key, mode)
//   ubyte_t pe_mode_key
//   udword_t status              32-bit
//   udword_t access_status       8-bit
//   udword_t start_address       32-bit: where a command starts
//   udword_t end_address         32-bit: last address of a blank check
//   udword_t blank_check_status  8-bit
//   udword_t command_area        command bytes and counts, data halfwords
//   udword_t data_flash_from     lowest address served in data flash P/E mode
//   udword_t code_address_mask   the address as the sequencer takes it in code flash P/E mode
//   udword_t data_address_mask   ... in data flash P/E mode
// The map should be a type of the driver's own unnamed namespace: the steps
// then have internal linkage, so that calls to them may be tail calls.

// Flash status bits.
inline constexpr udword_t READY = 1u << 15;
inline constexpr unsigned ILLEGAL_STATE_BIT = 14;
inline constexpr udword_t ERASE_ERROR = 1u << 13;
inline constexpr udword_t PROGRAM_ERROR = 1u << 12;
inline constexpr udword_t BUFFER_FULL = 1u << 10;
inline constexpr ubyte_t ACCESS_ERROR = 1u << 4;  // flash access status
inline constexpr ubyte_t NOT_BLANK = 1u << 0;     // blank check status

// P/E modes as written to and read back from the P/E mode entry register.
inline constexpr ubyte_t READ_MODE = 0x00;
inline constexpr ubyte_t CODE_FLASH_PE = 0x01;
inline constexpr ubyte_t DATA_FLASH_PE = 0x80;

// Commands.
inline constexpr ubyte_t CMD_PROGRAM = 0xE8;
inline constexpr ubyte_t CMD_CONFIG_PROGRAM = 0x40;
inline constexpr ubyte_t CMD_BLOCK_ERASE = 0x20;
inline constexpr ubyte_t CMD_BLANK_CHECK = 0x71;
inline constexpr ubyte_t CMD_FINAL = 0xD0;

// Blocks of the sequencer's flash: each code flash area (or half of a dual
// bank) begins with eight small blocks, large ones follow; data flash has
// blocks of one size.
inline constexpr udword_t SMALL_BLOCK = 0x2000;
inline constexpr udword_t LARGE_BLOCK = 0x8000;
inline constexpr uword_t SMALL_BLOCKS = 8;
inline constexpr udword_t DATA_BLOCK = 0x40;

// Blocks of a code flash area (or half) of area_size bytes.
constexpr uword_t blocks_of_area(udword_t area_size) {
    return static_cast<uword_t>(SMALL_BLOCKS + (area_size - SMALL_BLOCKS * SMALL_BLOCK) / LARGE_BLOCK);
}

using drivers::mhz_rounded_up;
using drivers::READ_CHUNK;
using drivers::read_page;

// Write units: bytes of one program command in code flash and data flash,
// and of one configuration program command.
inline constexpr udword_t CODE_UNIT = 128;
inline constexpr udword_t DATA_UNIT = 4;
inline constexpr udword_t CONFIG_UNIT = 16;

// Busy wait of at least us microseconds at the system clock `clock`, with
// no timer. A pass is a decrement and a branch on its result: two
// instructions, each waiting on the one before, which no core runs in fewer
// cycles than it takes to issue two instructions (HalfCyclesPerInstruction:
// 1 on a core that issues two a cycle, 2 on one that issues one). A cycle is
// never taken as shorter than at the chip's fastest clock (FastestClockHz),
// whatever the figure; the pass count is rounded up, and at least one pass
// is made.
template <udword_t FastestClockHz, udword_t HalfCyclesPerInstruction>
[[gnu::always_inline]] inline void busy_wait_us(udword_t clock, udword_t us) {
    constexpr udword_t pass_half_cycles = 2 * HalfCyclesPerInstruction;
    constexpr udword_t shortest_ns_per_cycle = 1000000000u / FastestClockHz;  // rounded down: more passes
    static_assert(shortest_ns_per_cycle > 0);
    udword_t dwTotalNsPerCycle = clock == 0 ? 0 : 1000000000u / clock;
    if (dwTotalNsPerCycle < shortest_ns_per_cycle) dwTotalNsPerCycle = shortest_ns_per_cycle;
    // Passes: the wait in ns over the ns of a pass, rounded up, both doubled
    // so that a pass of half cycles stays whole.
    const udword_t ns_per_two_passes = dwTotalNsPerCycle * pass_half_cycles;
    udword_t dwCount = (us * 2000u + ns_per_two_passes - 1) / ns_per_two_passes;
    if (dwCount == 0) dwCount = 1;
    asm volatile(
        "1:\n\t"
        "subs %0, %0, #1\n\t"
        "bne 1b"
        : "+l"(dwCount)
        :
        : "cc");
}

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

template <typename Map>
struct Steps {
    using PE_MODE = frame::KeyedRegister<Map::pe_mode_entry, Map::pe_mode_key>;
    using FLASH_STATUS = frame::Register<udword_t, Map::status>;
    using ACCESS_STATUS = frame::Register<ubyte_t, Map::access_status>;
    using START_ADDRESS = frame::Register<udword_t, Map::start_address>;
    using END_ADDRESS = frame::Register<udword_t, Map::end_address>;
    using BLANK_STATUS = frame::Register<ubyte_t, Map::blank_check_status>;
    using COMMAND8 = frame::Register<ubyte_t, Map::command_area>;
    using COMMAND16 = frame::Register<uword_t, Map::command_area>;

    // 1 when the sequencer reports an access error or the illegal state.
    [[gnu::always_inline]] static int ilgl_chk() {
        if ((ACCESS_STATUS::read() & ACCESS_ERROR) != 0) return 1;
        return static_cast<int>((FLASH_STATUS::read() >> ILLEGAL_STATE_BIT) & 1);
    }

    // Read mode, not waited for: the mode changes while the caller goes on.
    [[gnu::always_inline]] static void enter_read_mode() { PE_MODE::write_keyed(READ_MODE); }

    // Once the register shows read mode reached: the arrays can be read
    // through the memory map.
    [[gnu::always_inline]] static void wait_read_mode() {
        while (PE_MODE::read() != READ_MODE) {
        }
    }

    // Enters the P/E mode of the address's class, always through read mode,
    // and returns the address as the sequencer takes it.
    [[gnu::noinline]] static udword_t pe_mode_entry(udword_t udw_addr) {
        enter_read_mode();
        wait_read_mode();
        if (udw_addr < Map::data_flash_from) {
            PE_MODE::write_keyed(CODE_FLASH_PE);
            while (PE_MODE::read() != CODE_FLASH_PE) {
            }
            return udw_addr & Map::code_address_mask;
        }
        PE_MODE::write_keyed(DATA_FLASH_PE);
        while (PE_MODE::read() != DATA_FLASH_PE) {
        }
        return udw_addr & Map::data_address_mask;
    }

    // The status once the sequencer is ready.
    [[gnu::always_inline]] static udword_t wait_ready() {
        udword_t status;
        while (((status = FLASH_STATUS::read()) & READY) == 0) {
        }
        return status;
    }

    // One block erase command at a sequencer address; 1 on an erase error or
    // an illegal state.
    [[gnu::noinline]] static int erase_block(udword_t udw_addr) {
        START_ADDRESS::write(udw_addr);
        COMMAND8::write(CMD_BLOCK_ERASE);
        COMMAND8::write(CMD_FINAL);
        if ((wait_ready() & ERASE_ERROR) != 0) return 1;
        return ilgl_chk();
    }

    // The chip-wide erase sequence: the blocks of AreaSize bytes of code
    // flash from CodeFrom, then as many from UpperHalf (0: no second half; no
    // new P/E mode entry for it), then DataBlocks blocks of data flash. 1 at
    // the first block that fails.
    template <udword_t CodeFrom, udword_t AreaSize, udword_t UpperHalf, uword_t DataBlocks>
    [[gnu::always_inline]] static int erase_chip() {
        constexpr uword_t blocks_per_area = blocks_of_area(AreaSize);
        constexpr uword_t code_blocks = static_cast<uword_t>(UpperHalf != 0 ? 2 * blocks_per_area : blocks_per_area);
        constexpr uword_t uw_block_total_num = static_cast<uword_t>(code_blocks + DataBlocks);
        static_assert(AreaSize > SMALL_BLOCKS * SMALL_BLOCK && code_blocks + DataBlocks <= 0xFFFF);

        udword_t udw_addr = pe_mode_entry(CodeFrom);
        udword_t k = 0;  // block index within the present area or half
        for (udword_t i = 0; i < code_blocks; ++i, ++k) {
            if (UpperHalf != 0 && i == blocks_per_area) {
                udw_addr = UpperHalf;
                k = 0;
            }
            if (erase_block(udw_addr) != 0) return 1;
            udw_addr += k < SMALL_BLOCKS ? SMALL_BLOCK : LARGE_BLOCK;
        }
        udw_addr = pe_mode_entry(Map::data_flash_from);
        for (udword_t i = code_blocks; i < uw_block_total_num; ++i, udw_addr += DATA_BLOCK) {
            if (erase_block(udw_addr) != 0) return 1;
        }
        return 0;
    }

    // The blank check command over sz bytes from adr, in data flash P/E
    // mode; 1 when the range is not blank or on an illegal state.
    [[gnu::always_inline]] static int blank_check_command(udword_t adr, udword_t sz) {
        const udword_t udw_addr = pe_mode_entry(adr);
        START_ADDRESS::write(udw_addr);
        END_ADDRESS::write(udw_addr + sz - 1);
        COMMAND8::write(CMD_BLANK_CHECK);
        COMMAND8::write(CMD_FINAL);
        wait_ready();
        if ((BLANK_STATUS::read() & NOT_BLANK) != 0) return 1;
        return ilgl_chk();
    }

    // Verify of a range the entry point has checked: adr + sz when it reads
    // as buf, else the failure value.
    [[gnu::always_inline]] static udword_t verify(udword_t adr, udword_t sz, const ubyte_t* buf) {
        enter_read_mode();
        wait_read_mode();
        ubyte_t ub_rd_buf[READ_CHUNK];
        udword_t m = 0;
        for (udword_t i = 0; i < sz; i += READ_CHUNK) {
            const udword_t k = sz - i < READ_CHUNK ? sz - i : READ_CHUNK;
            read_page(adr + m, k, ub_rd_buf);
            for (udword_t j = 0; j < k; ++j, ++m) {
                if (ub_rd_buf[j] != buf[m]) return drivers::verify_failure(adr, sz);
            }
        }
        return adr + sz;
    }

    // The working state of one ProgramPage call, as it advances unit by unit:
    // the host's address, the sequencer's address, the bytes left and the
    // next of them.
    struct Page {
        udword_t adr;
        udword_t udw_adr_tmp;
        udword_t sz;
        ubyte_t* data;

        // Programs the bytes from adr, all of one region, in that region's
        // write units, one command per unit. A short last unit is first
        // padded with 0xFF in the caller's buffer. 1 on a program error, at
        // once.
        template <udword_t Unit, bool ConfigArea>
        [[gnu::always_inline]] int program_units() {
            udword_t units = (sz + Unit - 1) / Unit;
            if (units * Unit > sz) __aeabi_memset(data + sz, units * Unit - sz, 0xFF);
            // The configuration program command takes the address itself,
            // the program command the sequencer address.
            udword_t address = ConfigArea ? adr : udw_adr_tmp;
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
    };

    // ProgramPage of a range inside one memory (the entry point has checked
    // it): P/E mode entry once for its address, its units in the write unit
    // of its region, which `program_units(page)` picks for page.adr and
    // programs with page.program_units; then the error check.
    template <typename ProgramUnits>
    [[gnu::always_inline]] static int program_page(udword_t adr, udword_t sz, ubyte_t* buf,
                                                   ProgramUnits program_units) {
        Page page{adr, pe_mode_entry(adr), sz, buf};
        if (sz != 0 && program_units(page) != 0) return 1;
        return ilgl_chk();
    }

private:
    // The halfwords of one unit, low byte first. The program command waits
    // after each while the data buffer is full; the configuration program
    // command takes its eight at once. Unrolled: the polls dominate, not the
    // loop.
    [[gnu::always_inline]] static void wait_buffer_free() {
        while ((FLASH_STATUS::read() & BUFFER_FULL) != 0) {
        }
    }

    template <bool WaitForBuffer>
    [[gnu::always_inline]] static void write_halfword(const ubyte_t* data) {
        uword_t halfword;
        __builtin_memcpy(&halfword, data, sizeof halfword);
        COMMAND16::write(halfword);
        if constexpr (WaitForBuffer) wait_buffer_free();
    }

    template <bool WaitForBuffer, std::size_t... Index>
    [[gnu::always_inline]] static void write_halfwords(const ubyte_t* data, std::index_sequence<Index...>) {
        (write_halfword<WaitForBuffer>(data + 2 * Index), ...);
    }

    template <udword_t Unit, bool WaitForBuffer>
    [[gnu::always_inline]] static void write_unit_halfwords(const ubyte_t* data) {
        constexpr udword_t step = Unit < 16 ? Unit : 16;  // bytes written per unrolled pass
        const ubyte_t* const end = data + Unit;
        do {
            write_halfwords<WaitForBuffer>(data, std::make_index_sequence<step / 2>{});
            data += step;
        } while (data != end);
    }
};

}  // namespace sequencer
