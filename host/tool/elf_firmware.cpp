// SPDX-License-Identifier: Apache-2.0
// ELF firmware, read with libelf: the bytes of every loadable segment at its
// physical (load) address, which is where they live in flash; the
// zero-initialised rest of a segment is not programmed.
#include <gelf.h>
#include <libelf.h>

#include <memory>
#include <string>

#include "tool/firmware.hpp"

namespace orvel::tool {
namespace {

// Deleter for the unique_ptr below, so that elf_end runs on each way out of parse_elf, the
// throwing ones included; unique_ptr does not call it for a null handle.
struct ElfEnd {
    void operator()(Elf* elf) const { elf_end(elf); }
};

// With -1, elf_errmsg describes the most recent libelf error, so call this directly after the
// failing call. The null check matters because a std::string cannot be built from a null pointer.
std::string libelf_reason() {
    const char* text = elf_errmsg(-1);
    return text != nullptr ? text : "unknown error";
}

}  // namespace

Firmware parse_elf(std::span<const std::uint8_t> file) {
    // libelf requires this call before any other: it agrees on the ELF version, and elf_memory
    // fails without it.
    if (elf_version(EV_CURRENT) == EV_NONE) throw ToolError("ELF: libelf is out of date");
    if (file.size() < sizeof(Elf32_Ehdr))
        throw ToolError("ELF: file of " + std::to_string(file.size()) + " bytes is shorter than an ELF header");
    // libelf reads from memory it may write to: give it a copy.
    std::vector<char> copy(file.begin(), file.end());
    // Declared after `copy`, so it is destroyed first: the handle refers to that buffer until
    // elf_end has run.
    const std::unique_ptr<Elf, ElfEnd> elf(elf_memory(copy.data(), copy.size()));
    if (!elf || elf_kind(elf.get()) != ELF_K_ELF) throw ToolError("ELF: not an ELF file");
    GElf_Ehdr header;
    if (gelf_getehdr(elf.get(), &header) == nullptr)
        throw ToolError("ELF: file of " + std::to_string(file.size()) + " bytes is shorter than an ELF header (" +
                        libelf_reason() + ")");
    // Checked before any segment is used: later code relies on addresses and sizes that came from
    // 32-bit fields.
    if (header.e_ident[EI_CLASS] != ELFCLASS32 || header.e_ident[EI_DATA] != ELFDATA2LSB)
        throw ToolError("ELF: not a 32-bit little-endian file");
    if (header.e_machine != EM_ARM) throw ToolError("ELF: machine " + std::to_string(header.e_machine) + " is not Arm");
    std::size_t count = 0;
    if (elf_getphdrnum(elf.get(), &count) != 0) throw ToolError("ELF: program headers unreadable: " + libelf_reason());
    if (count == 0) throw ToolError("ELF: no program headers");
    std::vector<Chunk> chunks;
    for (std::size_t i = 0; i < count; ++i) {
        GElf_Phdr segment;
        if (gelf_getphdr(elf.get(), static_cast<int>(i), &segment) == nullptr)
            throw ToolError("ELF: program headers lie outside the file (" + libelf_reason() + ")");
        // A segment with no file bytes, such as one holding only zero-initialised data, has
        // nothing to program.
        if (segment.p_type != PT_LOAD || segment.p_filesz == 0) continue;
        // Written as a subtraction so that no sum can overflow; the first test keeps the
        // subtraction from going below zero. In a file of 1000 bytes, offset 900 with 200 bytes is
        // refused because 200 > 100.
        if (segment.p_offset > file.size() || segment.p_filesz > file.size() - segment.p_offset)
            throw ToolError("ELF: segment " + std::to_string(i) + " lies outside the file");
        // GElf widens the fields to 64 bits, so this sum of two 32-bit values cannot wrap. A
        // segment ending exactly at 4 GiB passes.
        if (segment.p_paddr + segment.p_filesz > (std::uint64_t{1} << 32))
            throw ToolError("ELF: segment " + std::to_string(i) + " runs beyond 4 GiB");
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(segment.p_offset);
        chunks.push_back({static_cast<std::uint32_t>(segment.p_paddr),
                          {begin, begin + static_cast<std::ptrdiff_t>(segment.p_filesz)}});
    }
    if (chunks.empty()) throw ToolError("ELF: no loadable segment with data");
    // Segments may come in any address order; normalise sorts them, and throws when two overlap at
    // their load addresses.
    return normalise(std::move(chunks));
}

}  // namespace orvel::tool
