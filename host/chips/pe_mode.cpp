// SPDX-License-Identifier: Apache-2.0
#include "chips/pe_mode.hpp"

#include "image/hex.hpp"

namespace orvel::chips {

std::string pe_mode_name(std::uint16_t mode) {
    switch (mode) {
        case read_mode: return "read mode";
        case code_pe_mode: return "code flash P/E mode";
        case data_pe_mode: return "data flash P/E mode";
    }
    return "mode " + hex(mode, 4);
}

// The checks run in a fixed order and only the first that fails is logged: key, busy unit, running
// change, then the mode itself. A refused write leaves the mode and a running change as they were.
bool PeModeEntry::write(std::uint32_t value, const Hold& hold) {
    const std::string what = "P/E mode entry register := " + hex(value, 4);
    const std::uint16_t wanted = value & 0xFF;
    const auto refuse = [&](const std::string& why, Violation kind) {
        violations_.record(kind, what + why);
        return false;
    };
    if (value >> 8 != pe_mode_key) return refuse(" ignored: wrong write key", Violation::wrong_key);
    if (hold.busy) return refuse(" ignored: " + hold.busy->text, hold.busy->kind);
    if (changing())
        return refuse(" ignored: the change to " + pe_mode_name(mode_) + " is in progress",
                      Violation::mode_change_in_progress);
    // The way back to read mode comes before the entry_refused test, so a condition that forbids
    // entry does not keep the unit in a P/E mode.
    if (wanted == read_mode) {
        change_to(read_mode);
        return true;
    }
    if (wanted != code_pe_mode && wanted != data_pe_mode)
        return refuse(" ignored: not a " + std::string(unit_) + " mode", Violation::not_a_mode);
    // Writing the mode in force again counts as taken, needs no entry permission and starts no new
    // change.
    if (wanted == mode_) return true;
    if (mode_ != read_mode)
        return refuse(" ignored: " + pe_mode_name(mode_) + " is left only through read mode",
                      Violation::pe_mode_left_not_via_read_mode);
    if (hold.entry_refused) return refuse(" not taken: " + hold.entry_refused->text, hold.entry_refused->kind);
    change_to(wanted);
    return true;
}

void PeModeEntry::change_to(std::uint16_t mode) {
    if (mode == mode_) return;
    // Saved before mode_ is overwritten, because read_back() reports it until the change is done.
    previous_ = mode_;
    mode_ = mode;
    change_.start();
}

}  // namespace orvel::chips
