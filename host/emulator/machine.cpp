// SPDX-License-Identifier: Apache-2.0
#include "emulator/machine.hpp"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "emulator/armv81m.hpp"
#include "emulator/baseline.hpp"
#include "image/hex.hpp"

namespace orvel::emu {
namespace {

constexpr std::uint32_t kPageSize = 0x1000;
constexpr std::uint32_t kItStateMask = 0x0600FC00;  // xPSR.IT[1:0] and IT[7:2]

// T32 encodings 111x 11xx: coprocessor, floating-point and vector instructions.
constexpr bool is_coprocessor_space(std::uint16_t first) { return (first & 0xEC00) == 0xEC00; }

// The emulator's messages give addresses and words as eight lower-case digits.
std::string hex(std::uint64_t value) { return orvel::hex(value, 8, HexLetters::lower); }

int uc_register(Reg r) {
    static constexpr std::array<int, 17> kIds{
        UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4, UC_ARM_REG_R5,
        UC_ARM_REG_R6, UC_ARM_REG_R7, UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
        UC_ARM_REG_R12, UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR};
    return kIds[static_cast<unsigned>(r)];
}

// QEMU's exception numbers, as the interrupt hook reports them.
std::string describe_exception(std::uint32_t number) {
    switch (number) {
        case 2: return "supervisor call";
        case 3: return "prefetch abort";
        case 4: return "data abort";
        case 7: return "breakpoint";
        case 8: return "exception return";
        case 16: return "semihosting call";
        case 17: return "coprocessor or floating-point instruction with no coprocessor enabled";
        case 18: return "invalid state (not Thumb, or a bad exception return)";
        case 19: return "stack limit fault";
        case 21: return "lazy state error";
        case 22: return "unaligned access fault";
        default: return "exception " + std::to_string(number);
    }
}

struct UcCloser {
    void operator()(uc_engine* uc) const { uc_close(uc); }
};

// What to ask the emulator for pages of kPageSize: some versions make a page
// twice the size asked for, so an engine is asked once and looked at.
std::uint32_t page_size_to_ask() {
    static const std::uint32_t asked = [] {
        uc_engine* raw = nullptr;
        if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &raw) != UC_ERR_OK) return kPageSize;
        const std::unique_ptr<uc_engine, UcCloser> probe(raw);
        std::uint32_t page = 0;
        if (uc_ctl_set_page_size(raw, kPageSize) != UC_ERR_OK || uc_ctl_get_page_size(raw, &page) != UC_ERR_OK)
            return kPageSize;
        return page == 2 * kPageSize ? kPageSize / 2 : kPageSize;
    }();
    return asked;
}

void check(uc_err error, const std::string& what) {
    if (error != UC_ERR_OK) throw std::invalid_argument(what + ": " + uc_strerror(error));
}

}  // namespace

struct Machine::Engine : MemoryGate {
    struct Window {
        Engine* engine;
        std::uint32_t base;
    };
    struct Stop {
        StopKind kind;
        std::string message;
    };

    Engine(ChipBus& bus_, std::uint32_t base, std::uint32_t size, CoreProfile core_)
        : bus(bus_), time(bus_.emulated_time()), core(core_), ram_base(base), ram(size, 0) {}

    ChipBus& bus;
    EmulatedTime* time;
    CoreProfile core;
    std::unique_ptr<uc_engine, UcCloser> uc;
    std::uint32_t ram_base;
    std::vector<std::uint8_t> ram;
    std::vector<DirectMemory> memories;
    std::deque<Window> windows;  // stable addresses: the MMIO callbacks hold them

    std::uint64_t executed = 0;
    std::uint64_t budget = 0;
    std::optional<Picoseconds> time_limit;  // from the run's start
    Picoseconds run_started = 0;
    // Blocks to charge before the time limit is looked at again; with no
    // limit, more than a run can charge.
    std::uint64_t blocks_to_time_check = kNoTimeCheck;
    std::optional<Stop> stop;
    bool undefined_instruction = false;
    std::unordered_set<std::uint32_t> fast_paths;  // addresses with an emulating code hook

    void set_readable(const DirectMemory& memory, bool readable) override {
        const std::uint32_t permissions = readable ? UC_PROT_READ | UC_PROT_EXEC : UC_PROT_NONE;
        uc_mem_protect(uc.get(), memory.base, memory.size, permissions);
    }

    void halt(StopKind kind, std::string message) {
        if (!stop) stop = Stop{kind, std::move(message)};
        uc_emu_stop(uc.get());
    }

    std::uint32_t pc() const {
        std::uint32_t value = 0;
        uc_reg_read(uc.get(), UC_ARM_REG_PC, &value);
        return value;
    }

    // Memory hooks see the PC of the block's start, not of the access.
    std::string where() const { return " (in the code block at " + hex(pc()) + ")"; }

    const std::uint8_t* host_bytes(std::uint64_t address, std::uint64_t size) const {
        if (address >= ram_base && address - ram_base + size <= ram.size()) return ram.data() + (address - ram_base);
        for (const DirectMemory& m : memories) {
            if (address >= m.base && address - m.base + size <= m.size) return m.bytes + (address - m.base);
        }
        return nullptr;
    }

    // Instructions of a block, and the first coprocessor, floating-point or
    // vector instruction in it, and on a Baseline core the first instruction
    // the Baseline set lacks, if any.
    struct BlockScan {
        std::uint64_t instructions = 0;
        std::optional<std::uint64_t> coprocessor_at;
        std::optional<std::uint64_t> not_baseline_at;
        bool refused = false;  // either of the above: the core faults in this block
    };

    BlockScan scan_block(std::uint64_t address, std::uint32_t size) const {
        BlockScan scan;
        const std::uint8_t* bytes = host_bytes(address, size);
        if (bytes == nullptr) {  // unreachable: code runs from RAM or chip memory
            scan.instructions = size / 2;
            return scan;
        }
        for (std::uint32_t at = 0; at < size; ++scan.instructions) {
            const auto first = static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
            const bool wide = is_wide_thumb(first);
            if (is_coprocessor_space(first) && !scan.coprocessor_at) scan.coprocessor_at = address + at;
            if (core.baseline && !scan.not_baseline_at) {
                const auto second =
                    wide && at + 3 < size ? static_cast<std::uint16_t>(bytes[at + 2] | bytes[at + 3] << 8) : 0;
                if (!in_armv8m_baseline(first, static_cast<std::uint16_t>(second))) scan.not_baseline_at = address + at;
            }
            at += wide ? 4 : 2;
        }
        scan.refused = scan.coprocessor_at || scan.not_baseline_at;
        return scan;
    }

    bool in_memory(std::uint64_t address) const {
        for (const DirectMemory& m : memories) {
            if (address >= m.base && address - m.base < m.size) return true;
        }
        return false;
    }

    const bool* stop_pending = bus.stop_pending();

    void poll_bus() {
        if (stop_pending != nullptr && !*stop_pending) return;
        take_bus_stop();
    }
    // Out of line, as every message below: the register callbacks run on
    // every access and stay short.
    [[gnu::noinline]] void take_bus_stop() {
        if (std::optional<std::string> reason = bus.take_stop_reason()) halt(StopKind::chip_stop, std::move(*reason));
    }

    struct Emulation {
        std::optional<Armv81mStep> step;
        std::string invalid;  // the message when step is empty
    };
    Emulation try_emulate(std::uint32_t at) const;
    void apply(const Armv81mStep& step);
    void install_fast_path(std::uint32_t at);
    static void on_emulated(uc_engine*, std::uint64_t address, std::uint32_t, void* user);

    // Unicorn callbacks: plain functions that never let an exception through.
    // The instruction counts of the blocks run so far, direct-mapped by
    // address and small enough to stay in the first-level cache: a loop body
    // is scanned once, not on every pass. Blocks in which the core faults
    // are not kept. Dropped where the host writes RAM over scanned code.
    struct CachedScan {
        std::uint32_t address = 0;
        std::uint16_t size = 0;  // 0: empty
        std::uint16_t instructions = 0;
    };
    static constexpr std::size_t kScanCacheSize = 1024;
    std::array<CachedScan, kScanCacheSize> scan_cache{};
    std::uint64_t scanned_low = ~std::uint64_t{0};
    std::uint64_t scanned_high = 0;

    void forget_scans(std::uint64_t address, std::uint64_t size) {
        if (address >= scanned_high || address + size <= scanned_low) return;
        scan_cache.fill(CachedScan{});
        scanned_low = ~std::uint64_t{0};
        scanned_high = 0;
    }

    // A block met for the first time since its slot was last filled: scanned,
    // kept unless the core faults in it (the fault is then reported), and
    // charged.
    [[gnu::noinline]] void on_new_block(std::uint64_t address, std::uint32_t size) {
        const BlockScan scan = scan_block(address, size);
        if (scan.refused) {
            refuse(scan);
            return;
        }
        if (size <= 0xFFFF && address <= 0xFFFFFFFF && scan.instructions <= 0xFFFF) {
            scan_cache[(address >> 1) % kScanCacheSize] = {static_cast<std::uint32_t>(address),
                                                          static_cast<std::uint16_t>(size),
                                                          static_cast<std::uint16_t>(scan.instructions)};
            scanned_low = std::min(scanned_low, address);
            scanned_high = std::max(scanned_high, address + size);
        }
        charge(address, scan.instructions);
    }

    // Every block that starts: the cached scan (the usual case, kept lean:
    // the rest is out of line), then its instructions against the budget and
    // its cycles on the emulated clock.
    static void on_block(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
        auto& e = *static_cast<Engine*>(user);
        const CachedScan& slot = e.scan_cache[(address >> 1) % kScanCacheSize];
        if (slot.size != size || slot.address != address) [[unlikely]] {
            e.on_new_block(address, size);
            return;
        }
        e.charge(address, slot.instructions);
    }

    [[gnu::always_inline]] void charge(std::uint64_t address, std::uint64_t count) {
        if (executed + count > budget) [[unlikely]] {
            stop_over_budget(address);
            return;
        }
        executed += count;
        if (time == nullptr) return;
        const std::uint64_t half_cycles = count * core.half_cycles_per_instruction;
        if (!time->begin_block_at_one_clock(half_cycles)) [[unlikely]]
            return begin_block_slowly(address, half_cycles);
        if (--blocks_to_time_check == 0) [[unlikely]]
            check_time_limit(address);
    }

    // A block in which the clock changed, or one that closes the segment of
    // emulated time.
    [[gnu::noinline]] void begin_block_slowly(std::uint64_t address, std::uint64_t half_cycles) {
        time->begin_block(half_cycles);
        if (--blocks_to_time_check == 0) check_time_limit(address);
    }

    [[gnu::noinline, gnu::cold]] void stop_over_budget(std::uint64_t address) {
        halt(StopKind::budget_exceeded, "instruction budget of " + std::to_string(budget) + " exceeded at " + hex(address));
    }

    [[gnu::noinline]] void check_time_limit(std::uint64_t address) {
        blocks_to_time_check = kBlocksPerTimeCheck;
        if (time->since(run_started) > *time_limit) {
            halt(StopKind::budget_exceeded,
                 "did not finish within " + format_time(*time_limit) + " of emulated time (at " + hex(address) + ")");
        }
    }
    static constexpr std::uint64_t kBlocksPerTimeCheck = 64;
    static constexpr std::uint64_t kNoTimeCheck = ~std::uint64_t{0};

    void refuse(const BlockScan& scan) {
        if (scan.coprocessor_at) {
            // The core of the images starts with the floating-point unit and
            // any coprocessor disabled: such an instruction faults there.
            halt(StopKind::fault, "floating-point or coprocessor instruction at " + hex(*scan.coprocessor_at) +
                                      " with no coprocessor enabled");
        } else {
            halt(StopKind::fault, "instruction at " + hex(scan.not_baseline_at.value_or(0)) +
                                      " that Armv8-M Baseline lacks (the core faults on it)");
        }
    }

    static bool on_invalid(uc_engine*, void* user) {
        static_cast<Engine*>(user)->undefined_instruction = true;
        return true;
    }

    static void on_interrupt(uc_engine*, std::uint32_t number, void* user) {
        auto& e = *static_cast<Engine*>(user);
        e.halt(StopKind::fault, describe_exception(number) + " at " + hex(e.pc()));
    }

    static bool on_unmapped(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* user) {
        auto& e = *static_cast<Engine*>(user);
        const char* access = type == UC_MEM_FETCH_UNMAPPED ? "fetch" : type == UC_MEM_WRITE_UNMAPPED ? "write" : "read";
        e.halt(StopKind::unmapped_access, std::string("unmapped ") + access + " of " + std::to_string(size) +
                                              " bytes at " + hex(address) + e.where());
        return false;
    }

    static bool on_protected(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* user) {
        auto& e = *static_cast<Engine*>(user);
        if (type == UC_MEM_READ_PROT && e.in_memory(address)) {
            bool reopened = false;
            try {
                reopened = e.bus.read_of_closed_memory(static_cast<std::uint32_t>(address));
            } catch (const std::exception& error) {
                e.halt(StopKind::chip_stop, std::string("chip model failed: ") + error.what());
                return false;
            }
            if (reopened) return true;
            e.poll_bus();
            e.halt(StopKind::chip_stop, "read of flash at " + hex(address) + " while the controller closes it" + e.where());
            return false;
        }
        if (type == UC_MEM_WRITE_PROT && e.in_memory(address)) {
            e.halt(StopKind::flash_write, "write to flash at " + hex(address) + e.where());
        } else if (type == UC_MEM_FETCH_PROT) {
            e.halt(StopKind::fault, "instruction fetch from non-executable memory at " + hex(address));
        } else {
            e.halt(StopKind::fault, "protected access of " + std::to_string(size) + " bytes at " + hex(address));
        }
        return false;
    }

    // A Baseline core faults on an unaligned halfword or word access.
    bool unaligned(std::uint64_t address, int size, const char* access) {
        if (!core.baseline || size <= 1 || address % static_cast<unsigned>(size) == 0) return false;
        halt_unaligned(address, size, access);
        return true;
    }
    [[gnu::noinline, gnu::cold]] void halt_unaligned(std::uint64_t address, int size, const char* access) {
        halt(StopKind::fault, std::string("unaligned ") + std::to_string(size) + "-byte " + access + " at " +
                                  hex(address) + where() + ": Armv8-M Baseline faults on it");
    }
    [[gnu::noinline, gnu::cold]] void halt_register_size(const char* access, unsigned size, std::uint32_t address) {
        halt(StopKind::fault,
             std::string("register ") + access + " of " + std::to_string(size) + " bytes at " + hex(address));
    }
    [[gnu::noinline, gnu::cold]] void halt_chip_failure(const std::exception& error) {
        halt(StopKind::chip_stop, std::string("chip model failed: ") + error.what());
    }

    std::uint64_t ram_store_count = 0;
    bool counting_ram_stores = false;
    static void on_ram_store(uc_engine*, uc_mem_type, std::uint64_t, int, std::int64_t, void* user) {
        ++static_cast<Engine*>(user)->ram_store_count;
    }

    static void on_memory_access(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t,
                                 void* user) {
        static_cast<Engine*>(user)->unaligned(address, size, type == UC_MEM_WRITE ? "write" : "read");
    }

    static std::uint64_t on_register_read(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
        auto& w = *static_cast<Window*>(user);
        const std::uint32_t address = w.base + static_cast<std::uint32_t>(offset);
        try {
            if (size != 1 && size != 2 && size != 4) [[unlikely]] {
                w.engine->halt_register_size("read", size, address);
                return 0;
            }
            if (w.engine->core.baseline && w.engine->unaligned(address, static_cast<int>(size), "read")) return 0;
            const std::uint32_t value = w.engine->bus.read(address, size);
            w.engine->poll_bus();
            return value;
        } catch (const std::exception& error) {
            w.engine->halt_chip_failure(error);
            return 0;
        }
    }

    static void on_register_write(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
        auto& w = *static_cast<Window*>(user);
        const std::uint32_t address = w.base + static_cast<std::uint32_t>(offset);
        try {
            if (size != 1 && size != 2 && size != 4) [[unlikely]] {
                w.engine->halt_register_size("write", size, address);
                return;
            }
            if (w.engine->core.baseline && w.engine->unaligned(address, static_cast<int>(size), "write")) return;
            w.engine->bus.write(address, size, static_cast<std::uint32_t>(value));
            w.engine->poll_bus();
        } catch (const std::exception& error) {
            w.engine->halt_chip_failure(error);
        }
    }
};

Machine::Machine(ChipBus& bus, std::uint32_t ram_base, std::uint32_t ram_size, CoreProfile core) {
    if (ram_base % kPageSize != 0 || ram_size % kPageSize != 0 || ram_size == 0 ||
        std::uint64_t{ram_base} + ram_size > 0x1'0000'0000) {
        throw std::invalid_argument("RAM at " + hex(ram_base) + " of " + hex(ram_size) +
                                    " bytes is not a whole number of 4 KiB pages in the address space");
    }
    if (core.half_cycles_per_instruction == 0) throw std::invalid_argument("an instruction takes at least half a cycle");
    engine_ = std::make_unique<Engine>(bus, ram_base, ram_size, core);
    Engine& e = *engine_;
    uc_engine* raw = nullptr;
    check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &raw), "cannot open the emulator");
    e.uc.reset(raw);
    check(uc_ctl_set_cpu_model(raw, UC_CPU_ARM_CORTEX_M33), "cannot select the Cortex-M33 model");
    // The emulator ends a block of code at each of its pages, and a block is
    // the grain of emulated time: with pages of the memory map's own 4 KiB, an
    // image behaves the same wherever it lies in its page.
    check(uc_ctl_set_page_size(raw, page_size_to_ask()), "cannot set the emulator's page size");
    check(uc_mem_map_ptr(raw, ram_base, ram_size, UC_PROT_ALL, e.ram.data()), "cannot map RAM at " + hex(ram_base));
    for (const DirectMemory& m : bus.memories()) {
        check(uc_mem_map_ptr(raw, m.base, m.size, UC_PROT_READ | UC_PROT_EXEC, m.bytes),
              "cannot map chip memory at " + hex(m.base) + " (" + hex(m.size) + " bytes)");
        e.memories.push_back(m);
    }
    for (const RegisterWindow& w : bus.windows()) {
        Engine::Window& context = e.windows.emplace_back(Engine::Window{&e, w.base});
        check(uc_mmio_map(raw, w.base, w.size, &Engine::on_register_read, &context, &Engine::on_register_write,
                          &context),
              "cannot map register window at " + hex(w.base) + " (" + hex(w.size) + " bytes)");
    }
    uc_hook hook{};
    check(uc_hook_add(raw, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Engine::on_block), &e, 1, 0), "block hook");
    check(uc_hook_add(raw, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&Engine::on_invalid), &e, 1, 0),
          "invalid instruction hook");
    check(uc_hook_add(raw, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Engine::on_interrupt), &e, 1, 0),
          "interrupt hook");
    check(uc_hook_add(raw, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(&Engine::on_unmapped), &e, 1, 0),
          "unmapped access hook");
    check(uc_hook_add(raw, &hook, UC_HOOK_MEM_PROT, reinterpret_cast<void*>(&Engine::on_protected), &e, 1, 0),
          "protected access hook");
    bus.connect(&e);
    if (core.baseline) {
        // Only where the core must refuse what the model allows: the hook costs every access.
        check(uc_hook_add(raw, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                          reinterpret_cast<void*>(&Engine::on_memory_access), &e, 1, 0),
              "alignment hook");
    }
}

Machine::~Machine() = default;

void Machine::count_ram_stores() {
    Engine& e = *engine_;
    if (e.counting_ram_stores) return;
    uc_hook hook{};
    check(uc_hook_add(e.uc.get(), &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Engine::on_ram_store), &e,
                      e.ram_base, e.ram_base + e.ram.size() - 1),
          "store counting hook");
    e.counting_ram_stores = true;
}

std::uint64_t Machine::ram_stores() const { return engine_->ram_store_count; }

std::uint32_t Machine::ram_base() const { return engine_->ram_base; }
std::uint32_t Machine::ram_size() const { return static_cast<std::uint32_t>(engine_->ram.size()); }

bool Machine::in_ram(std::uint32_t address, std::uint32_t size) const {
    return address >= ram_base() && std::uint64_t{address} - ram_base() + size <= ram_size();
}

void Machine::write_ram(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (bytes.size() > ram_size() || !in_ram(address, static_cast<std::uint32_t>(bytes.size()))) {
        throw std::out_of_range(std::to_string(bytes.size()) + " bytes at " + hex(address) + " are not all in RAM");
    }
    if (bytes.empty()) return;
    // Through the emulator, so that code it has translated from there is dropped.
    uc_mem_write(engine_->uc.get(), address, bytes.data(), bytes.size());
    engine_->forget_scans(address, bytes.size());
}

std::span<const std::uint8_t> Machine::ram(std::uint32_t address, std::uint32_t size) const {
    if (!in_ram(address, size)) {
        throw std::out_of_range(std::to_string(size) + " bytes at " + hex(address) + " are not all in RAM");
    }
    return {engine_->ram.data() + (address - ram_base()), size};
}

std::uint32_t Machine::reg(Reg r) const {
    std::uint32_t value = 0;
    uc_reg_read(engine_->uc.get(), uc_register(r), &value);
    return value;
}

void Machine::set_reg(Reg r, std::uint32_t value) { uc_reg_write(engine_->uc.get(), uc_register(r), &value); }

Machine::Engine::Emulation Machine::Engine::try_emulate(std::uint32_t at) const {
    const auto text = [at](const std::uint8_t* code, bool wide, const char* why) {
        std::string word;
        if (code != nullptr) {
            const auto first = static_cast<unsigned>(code[0] | code[1] << 8);
            const auto second = static_cast<unsigned>(code[2] | code[3] << 8);
            word = " " + hex_digits(first, 4, HexLetters::lower);
            if (wide) word += " " + hex_digits(second, 4, HexLetters::lower);
        }
        return Emulation{std::nullopt, "invalid instruction" + word + " at " + hex(at) + why};
    };
    const std::uint8_t* code = host_bytes(at, 2);
    if (code == nullptr) return text(nullptr, false, "");
    const auto first = static_cast<std::uint16_t>(code[0] | code[1] << 8);
    if (!is_wide_thumb(first) || host_bytes(at, 4) == nullptr) return text(code, false, "");
    const auto second = static_cast<std::uint16_t>(code[2] | code[3] << 8);

    CoreRegisters regs;
    std::array<int, 16> ids{};
    std::array<void*, 16> values{};
    for (unsigned i = 0; i < 15; ++i) {
        ids[i] = uc_register(static_cast<Reg>(i));
        values[i] = &regs.r[i];
    }
    ids[15] = UC_ARM_REG_XPSR;
    values[15] = &regs.apsr;
    uc_reg_read_batch(uc.get(), ids.data(), values.data(), 16);
    if ((regs.apsr & kItStateMask) != 0) return text(code, true, " (inside an IT block)");
    const std::optional<Armv81mStep> step = execute_armv81m(at, first, second, regs);
    if (!step) return text(code, true, "");
    return Emulation{step, ""};
}

void Machine::Engine::apply(const Armv81mStep& step) {
    if (step.written_register) {
        uc_reg_write(uc.get(), uc_register(static_cast<Reg>(*step.written_register)), &step.written_value);
    }
}

// Once an instruction has been emulated, a code hook on its address
// executes it from then on before the core meets it, so that a loop of LE
// passes costs no restart of the emulator. Setting the PC in a code hook
// goes on from there within the same run.
void Machine::Engine::install_fast_path(std::uint32_t at) {
    if (!fast_paths.insert(at).second) return;
    uc_hook hook{};
    if (uc_hook_add(uc.get(), &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Engine::on_emulated), this, at, at) !=
        UC_ERR_OK) {
        return;  // the restart path keeps working
    }
    // Code translated before the hook existed would not call it.
    uc_ctl_remove_cache(uc.get(), at, at + 4);
}

void Machine::Engine::on_emulated(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
    auto& e = *static_cast<Engine*>(user);
    if (e.stop) return;
    const Emulation emulation = e.try_emulate(static_cast<std::uint32_t>(address));
    if (!emulation.step) return;  // the core meets it as undefined and the run reports it
    e.apply(*emulation.step);
    const std::uint32_t next = emulation.step->next_pc | 1u;
    uc_reg_write(e.uc.get(), UC_ARM_REG_PC, &next);
}

RunOutcome Machine::run(std::uint32_t start, std::uint32_t stop_at, Budget budget) {
    Engine& e = *engine_;
    const Picoseconds started = e.time != nullptr ? e.time->earliest() : 0;
    e.run_started = started;
    e.time_limit = budget.time;
    e.blocks_to_time_check = budget.time ? Engine::kBlocksPerTimeCheck : Engine::kNoTimeCheck;
    RunOutcome outcome = run_until(start, stop_at, budget);
    if (e.time != nullptr) {
        e.time->settle();
        outcome.emulated_time = e.time->earliest() - started;
    }
    return outcome;
}

RunOutcome Machine::run_until(std::uint32_t start, std::uint32_t stop_at, Budget budget) {
    Engine& e = *engine_;
    e.executed = 0;
    e.budget = budget.instructions;
    e.stop.reset();
    std::uint32_t pc = start & ~1u;
    stop_at &= ~1u;
    // An emulated instruction ends the emulator's run: go on from the PC it
    // left, with the same budget and counts.
    while (pc != stop_at) {
        e.undefined_instruction = false;
        const uc_err error = uc_emu_start(e.uc.get(), pc | 1u, stop_at, 0, 0);
        if (e.stop) return {e.stop->kind, e.stop->message, e.executed};
        if (error != UC_ERR_OK) {
            return {StopKind::fault, std::string("emulator error: ") + uc_strerror(error) + " at " + hex(e.pc()),
                    e.executed};
        }
        pc = e.pc();
        if (e.undefined_instruction) {
            const Engine::Emulation emulation = e.try_emulate(pc);
            if (!emulation.step) return {StopKind::invalid_instruction, emulation.invalid, e.executed};
            e.apply(*emulation.step);
            e.install_fast_path(pc);
            pc = emulation.step->next_pc;
            continue;
        }
        if (pc != stop_at) return {StopKind::fault, "the core stopped at " + hex(pc) + " for no known reason", e.executed};
    }
    return {StopKind::returned, "", e.executed};
}

}  // namespace orvel::emu
