// SPDX-License-Identifier: Apache-2.0
// Steps of the command-issuing flash sequencer, shared by the drivers of the
// chips that have one (high-performance and mid-range): P/E mode entry, the
// command sequences with their polls, the error check, the program loop of
// one region's write units, and the read-back of Verify and BlankCheck.
//
// A driver names where its chip keeps the sequencer in a map type
// (SequencerMap) and uses Steps<that type>. The steps are inlined into the entry points, except those
// marked noinline, which an image then carries once. Nothing here holds
// static data.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "drivers/common/clock_mhz.hpp"
#include "drivers/common/read_back.hpp"
#include "drivers/sequencer/registers.hpp"
#include "frame/memory_fill.hpp"

namespace sequencer {

using udword_t = std::uint32_t;
using uword_t = std::uint16_t;
using ubyte_t = std::uint8_t;

// A chip's sequencer, as the driver's Map type gives it: the sequencer's
// registers as the chip places them (chip_registers::sequencer::Registers,
// which the map derives from), and in static constexpr members how
// addresses map to the P/E modes. The map should be a type of the driver's
// own unnamed namespace: the steps then have internal linkage, so that calls
// to them may be tail calls.
template <typename Map>
concept SequencerMap = requires(ubyte_t byte, uword_t halfword, udword_t word) {
    // Register accesses at the widths the steps make them.
    Map::FENTRYR::write_keyed(byte);
    { Map::FENTRYR::read() } -> std::same_as<uword_t>;
    { Map::FSTATR::read() } -> std::same_as<udword_t>;
    { Map::FASTAT::read() } -> std::same_as<ubyte_t>;
    Map::FSADDR::write(word);
    Map::FEADDR::write(word);
    { Map::FBCSTAT::read() } -> std::same_as<ubyte_t>;
    Map::FACI::write(byte);
    Map::FACI::write_as(halfword);
    // Lowest address served in data flash P/E mode.
    { Map::data_flash_from } -> std::convertible_to<udword_t>;
    // The address as the sequencer takes it in code flash and in data flash P/E mode.
    { Map::code_address_mask } -> std::convertible_to<udword_t>;
    { Map::data_address_mask } -> std::convertible_to<udword_t>;
};

using chip_registers::sequencer::CODE_UNIT;
using chip_registers::sequencer::CONFIG_UNIT;
using chip_registers::sequencer::DATA_UNIT;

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
[[nodiscard, gnu::always_inline]] inline int compare_with_pattern(udword_t udw_addr, udword_t udw_sz, ubyte_t pat) {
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

template <SequencerMap Map>
struct Steps {
    using FENTRYR = typename Map::FENTRYR;
    using FSTATR = typename Map::FSTATR;
    using FASTAT = typename Map::FASTAT;
    using FSADDR = typename Map::FSADDR;
    using FEADDR = typename Map::FEADDR;
    using FBCSTAT = typename Map::FBCSTAT;
    using FACI = typename Map::FACI;

    // 0 when the sequencer reports neither an access error nor the illegal
    // state, else 1.
    [[nodiscard, gnu::always_inline]] static int ilgl_chk() {
        if ((FASTAT::read() & FASTAT::ACCESS_ERROR::mask) != 0) return 1;
        return static_cast<int>(FSTATR::ILLEGAL_STATE::of(FSTATR::read()));
    }

    // Read mode, not waited for: the mode changes while the caller goes on.
    [[gnu::always_inline]] static void enter_read_mode() { FENTRYR::write_keyed(FENTRYR::READ_MODE); }

    // Once the register shows read mode reached: the arrays can be read
    // through the memory map.
    [[gnu::always_inline]] static void wait_read_mode() {
        while (FENTRYR::read() != FENTRYR::READ_MODE) {
        }
    }

    // Enters the P/E mode of the address's class, always through read mode,
    // and returns the address as the sequencer takes it.
    [[gnu::noinline]] static udword_t pe_mode_entry(udword_t udw_addr) {
        enter_read_mode();
        wait_read_mode();
        if (udw_addr < Map::data_flash_from) {
            FENTRYR::write_keyed(FENTRYR::CODE_FLASH_PE);
            while (FENTRYR::read() != FENTRYR::CODE_FLASH_PE) {
            }
            return udw_addr & Map::code_address_mask;
        }
        FENTRYR::write_keyed(FENTRYR::DATA_FLASH_PE);
        while (FENTRYR::read() != FENTRYR::DATA_FLASH_PE) {
        }
        return udw_addr & Map::data_address_mask;
    }

    // The status once the sequencer is ready.
    [[gnu::always_inline]] static udword_t wait_ready() {
        udword_t status;
        while (((status = FSTATR::read()) & FSTATR::READY::mask) == 0) {
        }
        return status;
    }

    // One block erase command at a sequencer address; 1 on an erase error or
    // an illegal state.
    [[nodiscard, gnu::noinline]] static int erase_block(udword_t udw_addr) {
        FSADDR::write(udw_addr);
        FACI::write(FACI::BLOCK_ERASE);
        FACI::write(FACI::FINAL);
        if ((wait_ready() & FSTATR::ERASE_ERROR::mask) != 0) return 1;
        return ilgl_chk();
    }

    // The chip-wide erase sequence: the blocks of AreaSize bytes of code
    // flash from CodeFrom, then as many from UpperHalf (0: no second half; no
    // new P/E mode entry for it), then DataBlocks blocks of data flash. 1 at
    // the first block that fails.
    template <udword_t CodeFrom, udword_t AreaSize, udword_t UpperHalf, uword_t DataBlocks>
    [[nodiscard, gnu::always_inline]] static int erase_chip() {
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
    [[nodiscard, gnu::always_inline]] static int blank_check_command(udword_t adr, udword_t sz) {
        const udword_t udw_addr = pe_mode_entry(adr);
        FSADDR::write(udw_addr);
        FEADDR::write(udw_addr + sz - 1);
        FACI::write(FACI::BLANK_CHECK);
        FACI::write(FACI::FINAL);
        wait_ready();
        if ((FBCSTAT::read() & FBCSTAT::NOT_BLANK::mask) != 0) return 1;
        return ilgl_chk();
    }

    // Verify of a range the entry point has checked: adr + sz when it reads
    // as buf, else the failure value.
    [[nodiscard, gnu::always_inline]] static udword_t verify(udword_t adr, udword_t sz, const ubyte_t* buf) {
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
        [[nodiscard, gnu::always_inline]] int program_units() {
            udword_t units = (sz + Unit - 1) / Unit;
            if (units * Unit > sz) __aeabi_memset(data + sz, units * Unit - sz, 0xFF);
            // The configuration program command takes the address itself,
            // the program command the sequencer address.
            udword_t address = ConfigArea ? adr : udw_adr_tmp;
            do {
                FSADDR::write(address);
                FACI::write(ConfigArea ? FACI::CONFIG_PROGRAM : FACI::PROGRAM);
                FACI::write(static_cast<ubyte_t>(Unit / 2));  // uw_wrt_cnt
                write_unit_halfwords<Unit, !ConfigArea>(data);
                FACI::write(FACI::FINAL);
                const udword_t status = wait_ready();
                address += Unit;
                data += Unit;
                if ((status & FSTATR::PROGRAM_ERROR::mask) != 0) return 1;
            } while (--units != 0);
            return 0;
        }
    };

    // ProgramPage of a range inside one memory (the entry point has checked
    // it): P/E mode entry once for its address, its units in the write unit
    // of its region, which `program_units(page)` picks for page.adr and
    // programs with page.program_units; then the error check.
    template <typename ProgramUnits>
    [[nodiscard, gnu::always_inline]] static int program_page(udword_t adr, udword_t sz, ubyte_t* buf,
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
        while ((FSTATR::read() & FSTATR::BUFFER_FULL::mask) != 0) {
        }
    }

    template <bool WaitForBuffer>
    [[gnu::always_inline]] static void write_halfword(const ubyte_t* data) {
        uword_t halfword;
        __builtin_memcpy(&halfword, data, sizeof halfword);
        FACI::write_as(halfword);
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
