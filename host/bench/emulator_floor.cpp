// SPDX-License-Identifier: Apache-2.0
#include "emulator_floor.hpp"

#include <unicorn/unicorn.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvel::bench {
namespace {

constexpr std::uint64_t kRam = 0x20000000;
constexpr std::uint64_t kRamSize = 0x10000;
constexpr std::uint64_t kWindow = 0x40000000;
constexpr std::uint64_t kWindowSize = 0x1000;
// Well past the 22 bytes of code at the start of RAM, so the store loop never overwrites its own
// instructions.
constexpr std::uint64_t kStoreTarget = kRam + 0x8000;

// A loop of eight copies of one instruction, then subs r0, #1; bne back:
// ten instructions a pass. r2 points at the window, r4 at RAM.
constexpr std::uint16_t kSubsR0 = 0x3801;
// The low byte 0xF5 is -11 halfwords, counted from the branch's address plus 4. The branch sits at
// offset 18, so 18 + 4 - 22 = 0, the loop's start.
constexpr std::uint16_t kBneBack = 0xD1F5;  // to the first of the eight
// Marks the stop address; emulation ends on reaching it, before it executes.
constexpr std::uint16_t kBkpt = 0xBE00;
constexpr std::uint64_t kPerPass = 8;
constexpr std::uint64_t kPassLength = kPerPass + 2;

struct Closer {
    // Lets unique_ptr close the engine on every way out, including a throw from check.
    void operator()(uc_engine* uc) const { uc_close(uc); }
};

// With the write callback below, leaves only the library's own cost of a register access in the
// measured time.
std::uint64_t read_nothing(uc_engine*, std::uint64_t, unsigned, void*) { return 0; }
void write_nothing(uc_engine*, std::uint64_t, unsigned, std::uint64_t, void*) {}

void check(uc_err error, const char* what) {
    if (error != UC_ERR_OK) throw std::runtime_error(std::string("emulator floor: ") + what + ": " + uc_strerror(error));
}

// Assembles the loop at the start of RAM, sets its registers and runs it to the end. passes must
// fit in 32 bits, since it is counted down in r0.
void run_loop(uc_engine* uc, std::vector<std::uint8_t>& ram, std::uint16_t instruction, std::uint64_t passes) {
    // Zero must not reach the loop: subs would take r0 from 0 to 0xFFFFFFFF and the loop would run
    // 2^32 times.
    if (passes == 0) return;
    std::vector<std::uint16_t> code(kPerPass, instruction);
    code.push_back(kSubsR0);
    code.push_back(kBneBack);
    code.push_back(kBkpt);
    for (std::size_t i = 0; i < code.size(); ++i) {
        // Thumb halfwords are stored low byte first: 0x3801 becomes 01 38.
        ram[2 * i] = static_cast<std::uint8_t>(code[i]);
        ram[2 * i + 1] = static_cast<std::uint8_t>(code[i] >> 8);
    }
    check(uc_mem_write(uc, kRam, ram.data(), 2 * code.size()), "load");
    const std::array<int, 3> ids{UC_ARM_REG_R0, UC_ARM_REG_R2, UC_ARM_REG_R4};
    std::array<std::uint32_t, 3> values{static_cast<std::uint32_t>(passes), static_cast<std::uint32_t>(kWindow),
                                        static_cast<std::uint32_t>(kStoreTarget)};
    std::array<void*, 3> pointers{&values[0], &values[1], &values[2]};
    check(uc_reg_write_batch(uc, const_cast<int*>(ids.data()), pointers.data(), 3), "registers");
    // The address of the last halfword, the breakpoint: 11 halfwords give kRam + 20.
    const std::uint64_t end = kRam + 2 * (code.size() - 1);
    // Bit 0 of the start address selects Thumb state. The two zeros set no time limit and no
    // instruction limit, so only the stop address or an error ends the run.
    check(uc_emu_start(uc, kRam | 1, end, 0, 0), "run");
}

}  // namespace

double emulator_floor_seconds(const WorkMix& mix) {
    uc_engine* raw = nullptr;
    check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &raw), "open");
    // Takes ownership only once the open has succeeded, so a failed open closes nothing.
    std::unique_ptr<uc_engine, Closer> uc(raw);
    check(uc_ctl_set_cpu_model(raw, UC_CPU_ARM_CORTEX_M33), "core model");
    std::vector<std::uint8_t> ram(kRamSize, 0);
    // The engine works directly on this vector's storage, which must not be reallocated while the
    // loops run.
    check(uc_mem_map_ptr(raw, kRam, kRamSize, UC_PROT_ALL, ram.data()), "RAM");
    check(uc_mmio_map(raw, kWindow, kWindowSize, read_nothing, nullptr, write_nothing, nullptr), "window");

    // Whole passes only, so a remainder below eight is dropped: 20 writes become 2 passes, or 16
    // writes.
    const std::uint64_t write_passes = mix.register_writes / kPerPass;
    const std::uint64_t read_passes = mix.register_reads / kPerPass;
    const std::uint64_t store_passes = mix.ram_stores / kPerPass;
    const std::uint64_t counted = (write_passes + read_passes + store_passes) * kPassLength;
    // Fills up to the requested instruction count with plain additions. With 110 access passes,
    // 1100 instructions are counted; a mix of 2100 leaves 1000, or 100 passes. The comparison
    // keeps the unsigned subtraction from wrapping when the access loops already exceed the total.
    const std::uint64_t other_passes = mix.instructions > counted ? (mix.instructions - counted) / kPassLength : 0;

    // Started after the engine is set up, so opening and mapping are not part of the floor.
    const auto start = std::chrono::steady_clock::now();
    run_loop(raw, ram, 0x6011, write_passes);  // str r1, [r2]
    run_loop(raw, ram, 0x6813, read_passes);   // ldr r3, [r2]
    run_loop(raw, ram, 0x7021, store_passes);  // strb r1, [r4]
    run_loop(raw, ram, 0x3101, other_passes);  // adds r1, #1
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace orvel::bench
