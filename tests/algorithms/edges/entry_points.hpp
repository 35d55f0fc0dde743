// SPDX-License-Identifier: Apache-2.0
// The entry points of an image as the edge tests call them, by the names the
// images export them under.
#pragma once

namespace orvel::testing {

enum class Entry { init, uninit, erase_chip, erase_sector, program_page, verify, blank_check };

inline const char* name_of(Entry entry) {
    switch (entry) {
        case Entry::init: return "Init";
        case Entry::uninit: return "UnInit";
        case Entry::erase_chip: return "EraseChip";
        case Entry::erase_sector: return "EraseSector";
        case Entry::program_page: return "ProgramPage";
        case Entry::verify: return "Verify";
        case Entry::blank_check: return "BlankCheck";
    }
    return "";
}

}  // namespace orvel::testing
