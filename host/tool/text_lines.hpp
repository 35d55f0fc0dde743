// SPDX-License-Identifier: Apache-2.0
// The lines of a text firmware file as its readers see them: a UTF-8 byte
// order mark at the start skipped, line ends LF or CR LF, surrounding blanks
// trimmed, blank lines skipped. Shared by the Intel HEX and S-record readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

}  // namespace orvel::tool
