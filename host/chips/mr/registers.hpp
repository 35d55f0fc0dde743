// Register map, write keys and memory map of the mid-range chips: Mardo,
// Mekta, Mivo and Mirsa, Melko, and Mulvo and Mosna. All have the same
// registers at the same addresses, except that Mulvo and Mosna have no FMEPROT.
#pragma once

#include <array>
#include <cstdint>

#include "chips/register.hpp"

namespace orvel::chips::mr {

// The three groups of chips, which differ in their memory map and clocks.
enum class ChipKind { mardo_mekta_mivo_mirsa, melko, mulvo_mosna };

// Write keys: a 16-bit write to a keyed register takes effect only with its
// key in the high byte.
inline constexpr std::uint8_t prcr_key = 0xA5;
inline constexpr std::uint8_t fpckar_key = 0x1E;
inline constexpr std::uint8_t fmeprot_key = 0xD9;
inline constexpr std::uint8_t pe_mode_key = 0xAA;

// Clock generator, operating mode control and register write protection.
inline constexpr Register SCKDIVCR{"SCKDIVCR", 0x4001E020, bits32, bits32};
inline constexpr Register SCKSCR{"SCKSCR", 0x4001E026, bits8, bits16};
inline constexpr Register PLLCCR{"PLLCCR", 0x4001E028, bits16, no_access};
inline constexpr Register HOCOCR{"HOCOCR", 0x4001E036, bits8, bits8};
inline constexpr Register MOCOCR{"MOCOCR", 0x4001E038, bits8, bits8};
inline constexpr Register OSC_STABLE{"oscillator stabilization flag register", 0x4001E03C, bits8, no_access};
inline constexpr Register OPCCR{"OPCCR", 0x4001E0A0, bits8, bits8};
inline constexpr Register SOPCCR{"SOPCCR", 0x4001E0AA, bits8, bits8};
inline constexpr Register PRCR{"PRCR", 0x4001E3FE, bits16, bits16};

// Flash sequencer and its clock and permission registers.
inline constexpr Register FWEPROR{"FWEPROR", 0x4001E416, bits8, bits8};
inline constexpr Register COMMAND_AREA{"command issuing area", 0x407E0000, no_access, bits8 | bits16};
inline constexpr Register ACCESS_STATUS{"flash access status register", 0x407FE010, bits8, no_access};
inline constexpr Register START_ADDRESS{"flash start address register", 0x407FE030, bits32, bits32};
inline constexpr Register END_ADDRESS{"flash end address register", 0x407FE034, bits32, bits32};
inline constexpr Register FMEPROT{"FMEPROT", 0x407FE044, bits16, bits16};
inline constexpr Register FLASH_STATUS{"flash status register", 0x407FE080, bits32, no_access};
inline constexpr Register PE_MODE{"flash P/E mode entry register", 0x407FE084, bits16, bits16};
inline constexpr Register BLANK_STATUS{"blank check status register", 0x407FE0D4, bits8, no_access};
inline constexpr Register FPCKAR{"FPCKAR", 0x407FE0E4, bits16, bits16};

inline constexpr std::array clock_registers{SCKDIVCR, SCKSCR, PLLCCR, HOCOCR, MOCOCR, OSC_STABLE, OPCCR, SOPCCR, PRCR};
inline constexpr std::array sequencer_registers_without_fmeprot{
    FWEPROR, COMMAND_AREA, ACCESS_STATUS, START_ADDRESS, END_ADDRESS, FLASH_STATUS, PE_MODE, BLANK_STATUS, FPCKAR};

template <std::size_t N>
constexpr auto with_clock_registers(const std::array<Register, N>& sequencer) {
    std::array<Register, clock_registers.size() + N> all{};
    std::size_t next = 0;
    for (const Register& reg : clock_registers) all[next++] = reg;
    for (const Register& reg : sequencer) all[next++] = reg;
    return all;
}
inline constexpr auto registers_without_fmeprot = with_clock_registers(sequencer_registers_without_fmeprot);
inline constexpr auto registers_with_fmeprot = [] {
    std::array<Register, sequencer_registers_without_fmeprot.size() + 1> sequencer{};
    std::size_t next = 0;
    for (const Register& reg : sequencer_registers_without_fmeprot) sequencer[next++] = reg;
    sequencer[next] = FMEPROT;
    return with_clock_registers(sequencer);
}();

// Register bits.
inline constexpr std::uint16_t prcr_clock = 1u << 0;  // clock generator registers writable
inline constexpr std::uint16_t prcr_mode = 1u << 1;   // operating mode registers writable
inline constexpr std::uint8_t oscillator_stopped = 1u << 0;
inline constexpr std::uint8_t hoco_stable = 1u << 0;
inline constexpr std::uint8_t opccr_mode = 0x03;   // 0: high-speed mode
inline constexpr std::uint8_t sopccr_mode = 0x01;  // 1: sub-oscillator speed mode
inline constexpr std::uint8_t mode_transition = 1u << 4;
inline constexpr std::uint32_t sckdivcr_fields = 0x77777777;  // the other bits read 0
inline constexpr std::uint16_t pll_from_hoco = 1u << 4;
inline constexpr std::uint16_t fmeprot_protected = 1u << 0;
inline constexpr std::uint8_t fwepror_permitted = 0x01;
inline constexpr std::uint32_t status_ready = 1u << 15;
inline constexpr std::uint32_t status_illegal_state = 1u << 14;
inline constexpr std::uint32_t status_erase_error = 1u << 13;
inline constexpr std::uint32_t status_program_error = 1u << 12;
inline constexpr std::uint32_t status_buffer_full = 1u << 10;
inline constexpr std::uint8_t access_error = 1u << 4;
inline constexpr std::uint8_t not_blank = 1u << 0;

// OFS1 bits 10:9: the HOCO frequency; all set means none.
inline constexpr std::uint32_t ofs1_hoco_field = 0x600;

// Sequencer modes, as written (low byte) and read back.
inline constexpr std::uint16_t read_mode = 0x0000;
inline constexpr std::uint16_t code_pe_mode = 0x0001;
inline constexpr std::uint16_t data_pe_mode = 0x0080;

// Command bytes.
inline constexpr std::uint8_t command_block_erase = 0x20;
inline constexpr std::uint8_t command_program = 0xE8;
inline constexpr std::uint8_t command_config_program = 0x40;
inline constexpr std::uint8_t command_blank_check = 0x71;
inline constexpr std::uint8_t command_final = 0xD0;
inline constexpr std::uint8_t config_program_halfwords = 0x08;

// Memory map.
inline constexpr std::uint32_t code_flash_base = 0x00000000;
inline constexpr std::uint32_t upper_half_base = 0x00200000;  // Melko in dual bank mode
inline constexpr std::uint32_t config_area_base = 0x0100A100;

// What sets each group apart: memory map, clock limits and registers.
struct ChipTraits {
    std::uint32_t config_area_size;
    std::uint32_t ofs1_address;  // in the configuration area, or (Mulvo, Mosna) in code flash
    std::uint32_t data_flash_base;
    std::uint32_t data_flash_size;
    // The flash start address register value of the first data flash byte.
    std::uint32_t data_flash_sequencer_base;
    std::uint64_t flash_clock_max_hz;
    bool pll_multiplier_halved;  // (field + 1) / 2, else field + 1
    bool has_fmeprot;
};

inline constexpr ChipTraits mardo_mekta_mivo_mirsa_traits{0x200,      0x0100A200, 0x08000000, 0x1000,
                                                          0x08000000, 50'000'000, true,       true};
inline constexpr ChipTraits melko_traits{0x200, 0x0100A200, 0x08000000, 0x2000, 0x08000000, 50'000'000, false, true};
// The data flash size of Mulvo and Mosna is this model's choice: no image
// depends on it.
inline constexpr ChipTraits mulvo_mosna_traits{0x80, 0x00000404, 0x40100000, 0x2000, 0x00000000, 60'000'000, false, false};

constexpr const ChipTraits& traits_of(ChipKind kind) {
    switch (kind) {
        case ChipKind::melko: return melko_traits;
        case ChipKind::mulvo_mosna: return mulvo_mosna_traits;
        case ChipKind::mardo_mekta_mivo_mirsa: break;
    }
    return mardo_mekta_mivo_mirsa_traits;
}

// Write units of the program commands.
inline constexpr std::uint32_t code_flash_unit = 128;
inline constexpr std::uint32_t data_flash_unit = 4;
inline constexpr std::uint32_t config_unit = 16;

}  // namespace orvel::chips::mr
