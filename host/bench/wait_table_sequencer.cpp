// SPDX-License-Identifier: Apache-2.0
#include "wait_table.hpp"

namespace orvel::bench {

std::vector<WaitRow> sequencer_wait_rows(const std::filesystem::path& /*flash_dir*/) { return {}; }

}  // namespace orvel::bench
