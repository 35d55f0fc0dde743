// SPDX-License-Identifier: Apache-2.0
// The parts of an ELF32 file that a flash algorithm host and its checks
// look at, decoded into plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvel::image {

namespace elf {
inline constexpr std::uint8_t kClass32 = 1;
inline constexpr std::uint8_t kDataLittleEndian = 1;
inline constexpr std::uint16_t kTypeExecutable = 2;
inline constexpr std::uint16_t kMachineArm = 40;

inline constexpr std::uint32_t kSectionNull = 0;
inline constexpr std::uint32_t kSectionProgbits = 1;
inline constexpr std::uint32_t kSectionSymtab = 2;
inline constexpr std::uint32_t kSectionStrtab = 3;
inline constexpr std::uint32_t kSectionNobits = 8;
inline constexpr std::uint32_t kSectionArmAttributes = 0x70000003;

inline constexpr std::uint32_t kSectionWrite = 0x1;
inline constexpr std::uint32_t kSectionAlloc = 0x2;
inline constexpr std::uint32_t kSectionExec = 0x4;

inline constexpr std::uint32_t kSegmentLoad = 1;
inline constexpr std::uint32_t kSegmentExec = 0x1;
inline constexpr std::uint32_t kSegmentWrite = 0x2;
inline constexpr std::uint32_t kSegmentRead = 0x4;

inline constexpr std::uint8_t kSymbolObject = 1;
inline constexpr std::uint8_t kSymbolFunction = 2;
inline constexpr std::uint8_t kBindLocal = 0;
inline constexpr std::uint8_t kBindGlobal = 1;
inline constexpr std::uint8_t kBindWeak = 2;
inline constexpr std::uint8_t kVisibilityDefault = 0;
inline constexpr std::uint8_t kVisibilityHidden = 2;

inline constexpr std::uint16_t kSectionIndexUndefined = 0;
inline constexpr std::uint16_t kSectionIndexReserved = 0xFF00;  // this and above: no section

inline constexpr std::uint32_t kArmEabiMask = 0xFF000000;
inline constexpr std::uint32_t kArmAbiFloatSoft = 0x200;
inline constexpr std::uint32_t kArmAbiFloatHard = 0x400;
}  // namespace elf

enum class FloatAbi { neither, soft, hard, both };

struct ElfHeader {
    std::uint8_t file_class = 0;  // elf::kClass32
    std::uint8_t data = 0;        // elf::kDataLittleEndian
    std::uint8_t ident_version = 0;
    std::uint8_t os_abi = 0;
    std::uint8_t abi_version = 0;
    std::uint16_t type = 0;
    std::uint16_t machine = 0;
    std::uint32_t version = 0;
    std::uint32_t entry = 0;
    std::uint32_t flags = 0;

    unsigned eabi_version() const { return (flags & elf::kArmEabiMask) >> 24; }
    FloatAbi float_abi() const {
        const bool soft = (flags & elf::kArmAbiFloatSoft) != 0;
        const bool hard = (flags & elf::kArmAbiFloatHard) != 0;
        return soft && hard ? FloatAbi::both : hard ? FloatAbi::hard : soft ? FloatAbi::soft : FloatAbi::neither;
    }
};

struct Section {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t address = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
    std::uint32_t alignment = 0;
    std::uint32_t entry_size = 0;
    // Index of the program header that holds the section: sections with file
    // data by file offset, NOBITS sections by address within a segment's
    // zero-filled tail. Segments may overlap in address, never in the file.
    std::optional<std::size_t> segment;

    bool has_file_data() const { return type != elf::kSectionNobits && type != elf::kSectionNull; }
    bool allocated() const { return (flags & elf::kSectionAlloc) != 0; }
};

struct Segment {
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t offset = 0;
    std::uint32_t vaddr = 0;
    std::uint32_t paddr = 0;
    std::uint32_t filesz = 0;
    std::uint32_t memsz = 0;
    std::uint32_t align = 0;
};

struct Symbol {
    std::string name;
    std::uint32_t value = 0;
    std::uint32_t size = 0;
    std::uint8_t type = 0;
    std::uint8_t binding = 0;
    std::uint8_t visibility = 0;
    std::uint16_t section_index = 0;
    std::string section_name;  // empty for undefined, absolute and common symbols

    bool global() const { return binding == elf::kBindGlobal || binding == elf::kBindWeak; }
};

}  // namespace orvel::image
