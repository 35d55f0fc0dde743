#include "chips/for_deliverable.hpp"

#include <string>

namespace orvel::chips {

hp::HpChipConfig hp_chip_config(const catalogue::high_performance_build& build) {
    hp::HpChipConfig config;
    config.code_flash_size =
        build.code_flash == catalogue::CodeFlash::size_2m ? hp::CodeFlashSize::two_mb : hp::CodeFlashSize::one_mb;
    config.bank_mode = build.bank_mode == catalogue::BankMode::dual ? hp::BankMode::dual : hp::BankMode::linear;
    return config;
}

std::unique_ptr<ChipModel> make_chip(const catalogue::Deliverable& deliverable) {
    if (deliverable.build.high_performance != nullptr) {
        return std::make_unique<hp::HpChip>(hp_chip_config(*deliverable.build.high_performance));
    }
    throw std::invalid_argument(std::string("no chip model for ") + deliverable.chip_name + " yet");
}

}  // namespace orvel::chips
