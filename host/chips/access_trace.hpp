// SPDX-License-Identifier: Apache-2.0
// Record of the register accesses a chip model answered, for tests that
// compare two runs or assert an exact sequence, and counts for the benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <vector>

#include "emulator/emulated_time.hpp"

namespace orvel::chips {

enum class AccessKind : std::uint8_t { read, write };

struct RegisterAccess {
    AccessKind kind;
    std::uint32_t address;
    unsigned width;  // bytes: 1, 2 or 4
    std::uint32_t value;
    // When it took place, in emulated time: no sooner than `earliest`, no
    // later than `latest`. Not part of what makes two accesses the same.
    emu::Picoseconds earliest = 0;
    emu::Picoseconds latest = 0;

    friend bool operator==(const RegisterAccess& a, const RegisterAccess& b) {
        return a.kind == b.kind && a.address == b.address && a.width == b.width && a.value == b.value;
    }
};

// The time that surely passed between two accesses of one trace.
inline emu::Picoseconds time_between(const RegisterAccess& first, const RegisterAccess& then) {
    return then.earliest > first.latest ? then.earliest - first.latest : 0;
}

// Prints "W16 0x4011E084 = 0xAA01" (gtest uses it in failure messages).
std::ostream& operator<<(std::ostream& out, const RegisterAccess& access);

class AccessTrace {
public:
    // Entries kept at most (64 MiB of them): a call whose poll never ends
    // runs to its budget, hundreds of millions of accesses, and would keep
    // them all. The longest test keeps about a tenth of this.
    static constexpr std::size_t entry_limit = std::size_t{1} << 21;

    void record(const RegisterAccess& access) {
        count(access.kind);
        if (keep_entries_) keep(access);
    }
    // An access counted and not kept, as record() counts one while entries
    // are not kept.
    void count(AccessKind kind) { (kind == AccessKind::read ? reads_ : writes_) += 1; }

    std::span<const RegisterAccess> accesses() const { return accesses_; }
    std::uint64_t reads() const { return reads_; }
    std::uint64_t writes() const { return writes_; }
    std::uint64_t total() const { return reads_ + writes_; }

    // True when entries were dropped at entry_limit since the last clear():
    // accesses() then holds only the first of them.
    bool truncated() const { return truncated_; }

    // Forgets the recorded accesses and the counts.
    void clear();

    // Counting goes on either way; long runs can stop keeping the entries.
    void keep_entries(bool keep) { keep_entries_ = keep; }
    bool keeps_entries() const { return keep_entries_; }

private:
    void keep(const RegisterAccess& access);

    std::vector<RegisterAccess> accesses_;
    std::uint64_t reads_ = 0;
    std::uint64_t writes_ = 0;
    bool keep_entries_ = true;
    bool truncated_ = false;
};

}  // namespace orvel::chips
