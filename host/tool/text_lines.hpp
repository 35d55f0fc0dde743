// SPDX-License-Identifier: Apache-2.0
// The lines of a text firmware file as its readers see them: a UTF-8 byte
// order mark at the start skipped, line ends LF or CR LF, surrounding blanks
// trimmed, blank lines skipped; and the hexadecimal records they spell.
// Shared by the Intel HEX and S-record readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tool/firmware.hpp"

namespace orvel::tool {

inline std::span<const std::uint8_t> without_byte_order_mark(std::span<const std::uint8_t> file) {
    if (file.size() >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF) return file.subspan(3);
    return file;
}

inline bool is_blank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first byte that is not a blank, after the byte order mark; 0 when none.
inline std::uint8_t first_visible_byte(std::span<const std::uint8_t> file, std::size_t* index = nullptr) {
    const auto text = without_byte_order_mark(file);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_blank(text[i])) {
            if (index != nullptr) *index = i;
            return text[i];
        }
    }
    return 0;
}

// Calls visit(line_number, line) for every line that is not blank, until it returns false.
template <typename Visit>
void for_each_line(std::span<const std::uint8_t> file, Visit&& visit) {
    const auto text = without_byte_order_mark(file);
    const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
    std::size_t number = 0;
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find('\n', at);
        if (end == std::string_view::npos) end = all.size();
        std::string_view line = all.substr(at, end - at);
        at = end + 1;
        ++number;
        while (!line.empty() && is_blank(static_cast<std::uint8_t>(line.back()))) line.remove_suffix(1);
        while (!line.empty() && is_blank(static_cast<std::uint8_t>(line.front()))) line.remove_prefix(1);
        if (line.empty()) continue;
        if (!visit(number, line)) return;
    }
}

inline int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decodes pairs of hexadecimal digits into `out`; false at a character that is not one.
inline bool decode_hex_pairs(std::string_view digits, std::span<std::uint8_t> out) {
    if (digits.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int high = hex_digit(digits[2 * i]);
        const int low = hex_digit(digits[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// The bytes of a record spelt by `digits`, pairs of hexadecimal digits, at
// least `shortest` of them; its first byte counts the bytes after it but
// `uncounted` of them. ToolError, its message after `where`, for a line that
// spells no such record.
inline std::vector<std::uint8_t> decode_record(std::string_view digits, std::size_t shortest, std::size_t uncounted,
                                               const std::string& where) {
    if (digits.size() % 2 != 0 || digits.size() < shortest) throw ToolError(where + "too short or an odd number of digits");
    std::vector<std::uint8_t> record(digits.size() / 2);
    if (!decode_hex_pairs(digits, record)) throw ToolError(where + "not a hexadecimal digit");
    const std::size_t count = record[0];
    if (record.size() != count + 1 + uncounted)
        throw ToolError(where + "byte count " + std::to_string(count) + " does not match the line");
    return record;
}

// The sum of the bytes modulo 256, which the records' checksums set.
inline std::uint8_t byte_sum(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

}  // namespace orvel::tool
