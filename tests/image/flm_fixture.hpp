// SPDX-License-Identifier: Apache-2.0
// Hand-made flash algorithm images for the reader's tests: a small,
// well-formed FLM-shaped ELF file whose every table the tests know the
// place of, so that a case can break one field and see the answer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace orvel::testing {

struct FlmFixture {
    std::vector<std::uint8_t> bytes;

    // File offsets of the tables and of the entries the tests patch.
    std::uint32_t program_headers = 0;
    std::uint32_t section_headers = 0;
    // "PrgData" is the PROGBITS one, "PrgData (zero-initialised)" the NOBITS one.
    std::map<std::string, std::uint32_t> section_index;
    std::map<std::string, std::uint32_t> symbol_entry;    // file offset of the symbol's entry
    std::uint32_t unused_name = 0;                        // offset in .strtab of a name nothing looks up

    // Field offsets inside a section header and a symbol entry.
    static constexpr std::uint32_t kShName = 0, kShType = 4, kShAddr = 12, kShOffset = 16, kShSize = 20,
                                   kShLink = 24, kShEntsize = 36;
    static constexpr std::uint32_t kPhType = 0, kPhOffset = 4, kPhFilesz = 16, kPhMemsz = 20;
    static constexpr std::uint32_t kStName = 0, kStValue = 4, kStSize = 8, kStInfo = 12, kStShndx = 14;

    std::uint32_t section_header(const std::string& name) const;
    std::uint32_t section_field(const std::string& name, std::uint32_t field) const {
        return section_header(name) + field;
    }
    std::uint32_t segment_field(std::uint32_t index, std::uint32_t field) const {
        return program_headers + index * 32 + field;
    }
    std::uint32_t symbol_field(const std::string& name, std::uint32_t field) const {
        return symbol_entry.at(name) + field;
    }

    std::uint32_t read32(std::uint32_t offset) const;
    void patch8(std::uint32_t offset, std::uint8_t value) { bytes.at(offset) = value; }
    void patch16(std::uint32_t offset, std::uint16_t value);
    void patch32(std::uint32_t offset, std::uint32_t value);
};

// Layout of the fixture: PrgCode at 0 (kCodeSize bytes), the PrgData word,
// kZeroInitSize zero-initialised bytes, DevDscr at the address where they
// begin, and all seven entry points at the kEntry* addresses.
inline constexpr std::uint32_t kCodeSize = 0x40;
inline constexpr std::uint32_t kZeroInitSize = 0x10;
inline constexpr std::uint32_t kEntryInit = 0x01, kEntryUnInit = 0x05, kEntryEraseSector = 0x09,
                               kEntryProgramPage = 0x0D, kEntryEraseChip = 0x11, kEntryVerify = 0x15,
                               kEntryBlankCheck = 0x19;

struct FixtureOptions {
    bool optional_entries = true;  // EraseChip, Verify, BlankCheck
    std::vector<std::uint8_t> attributes;  // .ARM.attributes contents; empty: a typical set
};

FlmFixture make_flm_fixture(const FixtureOptions& options = {});

// The build attributes of the typical set, as raw section bytes.
std::vector<std::uint8_t> typical_attributes();

}  // namespace orvel::testing
