// SPDX-License-Identifier: Apache-2.0
#include "chips/access_trace.hpp"

#include <ostream>

#include "image/hex.hpp"

namespace orvel::chips {

// Prints a register access, and stores trace entries up to entry_limit, past which they are
// dropped and the trace is marked truncated.
std::ostream& operator<<(std::ostream& out, const RegisterAccess& access) {
    return out << (access.kind == AccessKind::read ? 'R' : 'W') << access.width * 8 << ' '
               << hex(access.address) << " = " << hex(access.value, 1);
}

void AccessTrace::keep(const RegisterAccess& access) {
    if (accesses_.size() < entry_limit)
        accesses_.push_back(access);
    else
        truncated_ = true;
}

// keep_entries_ stays as set, so a trace told to count only goes on doing so.
void AccessTrace::clear() {
    accesses_.clear();
    reads_ = 0;
    writes_ = 0;
    truncated_ = false;
}

}  // namespace orvel::chips
