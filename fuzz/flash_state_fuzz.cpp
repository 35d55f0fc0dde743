// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the state file reader (--flash-in) on arbitrary bytes,
// loaded onto a Lesta chip model. A refused file leaves the chip as it was;
// an accepted one names Lesta and saves back byte for byte.
#include <sstream>
#include <string>

#include "chips/for_deliverable.hpp"
#include "firmware_fuzz.hpp"
#include "tool/flash_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using orvel::fuzz::require;
    static const auto chip = orvel::chips::make_chip(*orvel::catalogue::find("Lesta_DATA"));
    static const std::string erased = [] {
        std::ostringstream out;
        chip->save_contents(out);
        return out.str();
    }();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const auto header = orvel::tool::read_flash_state_header(in);
        if (header.chip != "Lesta") return 0;
        std::ostringstream before;
        chip->save_contents(before);
        try {
            chip->load_contents(in);
        } catch (const std::exception&) {
            std::ostringstream after;
            chip->save_contents(after);
            require(after.str() == before.str());  // a failed load changes nothing
            return 0;
        }
        std::ostringstream saved;
        chip->save_contents(saved);
        const std::string file(reinterpret_cast<const char*>(data), size);
        require(file.size() >= saved.str().size());
        require(file.compare(file.size() - saved.str().size(), std::string::npos, saved.str()) == 0);
        std::istringstream reset(erased);
        chip->load_contents(reset);
    } catch (const orvel::tool::ToolError& e) {
        require(std::string(e.what()).find('\n') == std::string::npos);
    }
    return 0;
}
