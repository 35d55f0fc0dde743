// SPDX-License-Identifier: Apache-2.0
// An image driven as the two open debugger hosts drive a flash algorithm:
// their RAM layouts (where the breakpoint header, the code, the page
// buffers and the stack go, and how large the stack is), their checks of
// the stack, r9 and SP set for Init alone, clk = 0, Init and UnInit around
// each function (erase, program, verify), their time-outs against the
// emulated time, and their ways of turning firmware into sector erases and
// whole pages. After every call the RAM the host owns must be as it was but
// for the stack, the image's static data and the buffer the call was given.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "edge_rig.hpp"
#include "target/rig.hpp"

namespace orvel::testing {

enum class HostKind { pyocd, probe_rs };

const char* name_of(HostKind host);

// Where a host puts an image in the RAM it was given, in its own terms.
struct HostLayout {
    std::uint32_t ram_start = 0;
    std::uint32_t ram_size = 0;
    std::uint32_t load_address = 0;      // the header; LR is this + 1
    std::vector<std::uint32_t> header;   // words at load_address
    std::uint32_t code = 0;              // segment 1
    std::uint32_t static_base = 0;       // r9 for Init
    std::uint32_t stack_top = 0;         // SP for Init
    std::uint32_t stack_bottom = 0;      // the lowest byte of the stack the host allows
    std::vector<std::uint32_t> page_buffers;
    std::uint32_t page_size = 0;         // the size of every ProgramPage call
};

// The time-outs a host allows, in milliseconds.
struct HostTimeouts {
    std::uint32_t init;
    std::uint32_t erase_sector;
    std::uint32_t program_page;
    std::uint32_t erase_chip;
    std::uint32_t verify;
};

HostLayout layout_of(HostKind host, const image::FlmImage& image, const catalogue::ChipInfo& chip);
HostTimeouts timeouts_of(HostKind host, const FlashDevice& record);

// The firmware a host is asked to write: bytes by address.
using Firmware = std::map<std::uint32_t, std::uint8_t>;

// One image under one host's conventions, on the chip model of its build.
class HostReplay {
public:
    HostReplay(const catalogue::Deliverable& deliverable, HostKind host);

    const HostLayout& layout() const { return layout_; }
    chips::ChipModel& chip() { return *chip_; }
    const FlashDevice& record() const { return record_; }

    // The host's flows: firmware written with a sector erase of what it
    // touches (or a chip erase first), page by page, then checked (pyOCD
    // reads the flash back, probe-rs asks Verify). Every call is checked as
    // the host checks it and as above; a failure is a test failure.
    void program(const Firmware& firmware, bool chip_erase);

    // Every call the host made, by entry point, for tests that look at the order.
    const std::vector<std::string>& calls() const { return calls_; }

private:
    emu::CallResult call(const char* name, std::uint32_t entry, std::vector<std::uint32_t> args,
                         std::uint32_t timeout_ms, bool sets_frame, std::uint32_t buffer = 0);
    void init(std::uint32_t fnc);
    void uninit(std::uint32_t fnc);
    std::vector<std::uint32_t> sectors_of(const Firmware& firmware) const;
    std::vector<std::uint32_t> pages_of(const Firmware& firmware) const;
    std::vector<std::uint8_t> page_bytes(const Firmware& firmware, std::uint32_t page) const;
    void check_host_memory(const std::vector<std::uint8_t>& before, std::uint32_t buffer, const char* name);

    HostKind host_;
    const catalogue::Deliverable& deliverable_;
    image::FlmImage image_;
    FlashDevice record_;
    HostLayout layout_;
    HostTimeouts timeouts_;
    std::unique_ptr<chips::ChipModel> chip_;
    std::unique_ptr<target::Rig> rig_;  // the emulated host behind the host replayed
    std::vector<std::string> calls_;
};

}  // namespace orvel::testing
