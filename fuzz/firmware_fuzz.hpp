// SPDX-License-Identifier: Apache-2.0
// What every firmware reader promises on any input, checked by the fuzz
// targets of the readers: a refusal with a reason, or chunks in ascending
// order, none empty or overlapping, that the read-out writers write and the
// readers read back unchanged.
#pragma once

#include <sstream>
#include <string>

#include "tool/firmware.hpp"

namespace orvel::fuzz {

inline void require(bool condition) {
    if (!condition) __builtin_trap();
}

inline void check_chunks(const tool::Firmware& firmware) {
    for (std::size_t i = 0; i < firmware.chunks.size(); ++i) {
        const tool::Chunk& c = firmware.chunks[i];
        require(!c.bytes.empty());
        require(c.end() <= (std::uint64_t{1} << 32));
        if (i > 0) require(firmware.chunks[i - 1].end() < c.address);  // adjacent ones are merged
    }
}

inline void require_same(const tool::Firmware& a, const tool::Firmware& b) {
    require(a.chunks.size() == b.chunks.size());
    for (std::size_t i = 0; i < a.chunks.size(); ++i) {
        require(a.chunks[i].address == b.chunks[i].address);
        require(a.chunks[i].bytes == b.chunks[i].bytes);
    }
}

// Reads the input with `read`; an accepted input goes through both writers and back.
template <typename Read>
void check_reader(const std::uint8_t* data, std::size_t size, Read read) {
    tool::Firmware firmware;
    try {
        firmware = read(std::span<const std::uint8_t>(data, size));
    } catch (const tool::ToolError& e) {
        require(std::string(e.what()).find('\n') == std::string::npos);  // one line
        return;
    }
    check_chunks(firmware);
    std::ostringstream hex;
    tool::write_intel_hex(firmware, hex);
    const std::string hex_text = hex.str();
    require_same(firmware, tool::parse_intel_hex({reinterpret_cast<const std::uint8_t*>(hex_text.data()), hex_text.size()}));
    std::ostringstream srec;
    tool::write_srecord(firmware, srec);
    const std::string srec_text = srec.str();
    require_same(firmware, tool::parse_srecord({reinterpret_cast<const std::uint8_t*>(srec_text.data()), srec_text.size()}));
}

}  // namespace orvel::fuzz
