// The flash sequencer of the mid-range chips: P/E mode entry with its
// protections, the command issuing area, status bits, and the erase, program
// and blank check rules applied to the flash arrays.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chips/chip_model.hpp"
#include "chips/fault_plan.hpp"
#include "chips/flash_array.hpp"
#include "chips/mr/clock_generator.hpp"
#include "chips/mr/registers.hpp"
#include "chips/register.hpp"

namespace orvel::chips::mr {

// Flash clock and permission registers at power-on: P/E entry protected (where
// the chip has FMEPROT) and not permitted, the clock figure at 50 MHz.
struct FlashControlRegisters {
    std::uint16_t fpckar = 50;
    std::uint16_t fmeprot = 0x0001;
    std::uint8_t fwepror = 0x02;
};

struct SequencerTiming {
    std::uint32_t ready_after_reads = 0;        // status reads that show busy after a command
    std::uint32_t buffer_free_after_reads = 0;  // status reads that show the data buffer full after a halfword
};

// The arrays the sequencer erases and programs.
struct FlashLayout {
    std::vector<FlashArray*> code_flash;  // the linear area, or the lower and upper half
    FlashArray* config_area;
    FlashArray* data_flash;
};

enum class CommandKind { block_erase, program, config_program, blank_check };

struct IssuedCommand {
    CommandKind kind;
    std::uint32_t address;           // flash start address register
    std::uint32_t end_address;       // flash end address register for a blank check, else 0
    std::vector<std::uint8_t> data;  // the bytes of the data halfwords, in order
    bool carried_out;                // false when refused, failed or never finished
};

class Sequencer {
public:
    Sequencer(const FlashLayout& layout, const ChipTraits& traits, const FlashControlRegisters& initial,
              SequencerTiming timing, const ClockGenerator& clock, ViolationLog& violations);

    std::uint32_t read(const Register& reg);
    void write(const Register& reg, unsigned width, std::uint32_t value);

    // Counts start afresh with each plan.
    void set_fault_plan(const FaultPlan& plan) { faults_.set(plan); }
    void raise_illegal_state() { illegal_state_ = true; }
    void raise_access_error() { access_error_ = true; }
    // What a status clear would do (the driver never issues one): error bits,
    // command lock and a hung command are cleared.
    void clear_errors();

    std::span<const IssuedCommand> commands() const { return commands_; }
    void clear_commands() { commands_.clear(); }
    std::uint16_t mode() const { return mode_; }

private:
    enum class Expect { count, data, final };
    struct Pending {
        CommandKind kind;
        Expect expect;
        std::uint32_t halfwords_left = 0;
        std::vector<std::uint8_t> data;
    };

    bool busy() const { return never_ready_ || busy_reads_ > 0; }
    bool locked() const { return illegal_state_ || erase_error_ || program_error_ || access_error_; }
    std::uint32_t read_status();
    void write_mode(std::uint32_t value);
    void write_command_area(unsigned width, std::uint32_t value);
    void begin(std::uint8_t code);
    void execute();
    bool carry_out(const IssuedCommand& command, const std::string& what, const DueFaults& due);
    std::optional<std::string> target_problem(const IssuedCommand& command, FlashArray*& target,
                                              std::uint32_t& chip_address) const;
    FlashArray* code_flash_at(std::uint32_t address, std::uint32_t length) const;
    std::optional<std::uint32_t> data_flash_address(std::uint32_t sequencer_address, std::uint32_t length) const;
    void check_flash_clock(const std::string& what);
    void complain(std::string text);
    void refuse(std::string text);

    FlashLayout layout_;
    const ChipTraits& traits_;
    SequencerTiming timing_;
    const ClockGenerator& clock_;
    ViolationLog& violations_;
    FaultSchedule faults_;

    std::uint16_t fpckar_;
    std::uint16_t fmeprot_;
    std::uint8_t fwepror_;
    std::uint16_t mode_ = read_mode;
    std::uint32_t start_address_ = 0;
    std::uint32_t end_address_ = 0;
    std::uint8_t blank_status_ = 0;
    bool illegal_state_ = false;
    bool erase_error_ = false;
    bool program_error_ = false;
    bool access_error_ = false;
    bool never_ready_ = false;
    bool lock_reported_ = false;
    std::uint32_t busy_reads_ = 0;
    std::uint32_t buffer_full_reads_ = 0;
    std::optional<Pending> pending_;
    std::vector<IssuedCommand> commands_;
};

}  // namespace orvel::chips::mr
