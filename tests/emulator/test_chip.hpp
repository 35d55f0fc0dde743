// SPDX-License-Identifier: Apache-2.0
// A trivial chip for the emulator's tests: 64 KiB of flash at 0x10000000
// that the core reads directly, and one window of registers at 0x40000000
// that erase and program it, plus two registers that make the model stop
// the call or throw.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "emulator/bus.hpp"

namespace orvel::testing {

// Erasing and programming finish inside the register write that starts them, so there is no busy
// state to poll. Flash is offered to the core as direct memory, and only the register window goes
// through read() and write().
class TestChip final : public emu::ChipBus {
public:
    static constexpr std::uint32_t kFlashBase = 0x10000000;
    static constexpr std::uint32_t kFlashSize = 0x10000;
    static constexpr std::uint32_t kRegisters = 0x40000000;
    static constexpr std::uint32_t kCtrl = kRegisters + 0x0, kErase = kRegisters + 0x4, kStatus = kRegisters + 0x8,
                                   kAddr = kRegisters + 0xC, kData = kRegisters + 0x10, kStop = kRegisters + 0x14,
                                   kThrow = kRegisters + 0x18;

    struct Access {
        bool write;
        std::uint32_t address;
        unsigned width;
        std::uint32_t value;
    };

    TestChip() : flash_(kFlashSize, 0xFF) {
        // The bus hands out this raw pointer, so flash_ must never be resized, and a copied chip
        // would still point at the flash of the first.
        memories_[0] = {kFlashBase, kFlashSize, flash_.data()};
        windows_[0] = {kRegisters, 0x1000};
    }

    std::span<const emu::DirectMemory> memories() const override { return memories_; }
    std::span<const emu::RegisterWindow> windows() const override { return windows_; }

    std::uint32_t read(std::uint32_t address, unsigned width) override {
        // Only CTRL and ADDR read back; every other register gives 0, kStatus included.
        const std::uint32_t value = address == kCtrl ? ctrl_ : address == kAddr ? next_ : 0;
        accesses.push_back({false, address, width, value});
        return value;
    }

    void write(std::uint32_t address, unsigned width, std::uint32_t value) override {
        // Logged before it takes effect, so a write that throws or is ignored is still in the
        // list.
        accesses.push_back({true, address, width, value});
        if (address == kCtrl) ctrl_ = value;
        if (address == kErase && in_flash(value)) {
            // Any address in a sector selects the whole of it: 0x10001234 is offset 0x1234, and
            // clearing the low 12 bits gives 0x1000.
            const std::uint32_t sector = (value - kFlashBase) & ~0xFFFu;
            std::fill_n(flash_.begin() + sector, 0x1000, std::uint8_t{0xFF});
        }
        if (address == kAddr) next_ = value;
        // Both ends of the word are checked. At 0x1000FFFE the last byte would be outside, so
        // nothing is stored and the address does not move.
        if (address == kData && in_flash(next_) && in_flash(next_ + 3)) {
            // Lowest byte first: 0x04030201 is stored as 01 02 03 04. The address then moves on by
            // 4, so a page needs ADDR written only once.
            for (std::uint32_t i = 0; i < 4; ++i) flash_[next_ - kFlashBase + i] = static_cast<std::uint8_t>(value >> (8 * i));
            next_ += 4;
        }
        if (address == kStop) stop_ = "stop requested at register " + std::to_string(value);
        if (address == kThrow) throw std::runtime_error("model broke");
    }

    // Taking the reason also clears it, so one stop request does not end the next call too.
    std::optional<std::string> take_stop_reason() override { return std::exchange(stop_, std::nullopt); }

    std::span<std::uint8_t> flash() { return flash_; }
    std::uint32_t ctrl() const { return ctrl_; }

    // Grows from construction on, Init's writes included; a test that counts accesses has to clear
    // it or filter it.
    std::vector<Access> accesses;

private:
    // The lower bound is tested first because the unsigned subtraction would wrap for a smaller
    // address.
    static bool in_flash(std::uint32_t address) { return address >= kFlashBase && address - kFlashBase < kFlashSize; }

    std::vector<std::uint8_t> flash_;
    std::array<emu::DirectMemory, 1> memories_{};
    std::array<emu::RegisterWindow, 1> windows_{};
    std::uint32_t ctrl_ = 0;
    std::uint32_t next_ = 0;
    std::optional<std::string> stop_;
};

// Where the tests place their calls.
inline constexpr std::uint32_t kFlash = TestChip::kFlashBase;

}  // namespace orvel::testing
