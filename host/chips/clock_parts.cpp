// SPDX-License-Identifier: Apache-2.0
#include "chips/clock_parts.hpp"

#include "chips/hex.hpp"

namespace orvel::chips {


// Applies register writes and status reads to the clock parts and logs the rules they break. A
// PRCR write with the wrong key or a mode write during a transition leaves the register as it was,
// while oscillator and source writes take effect first and are then judged by the state they
// leave. Start-ups and transitions end through Settling, which needs both its emulated time to
// pass and its set number of status reads to be used up, so a status read here changes state.
void WriteProtection::write(std::uint32_t value) {
    if (value >> 8 == prcr_key)
        prcr_ = value & 0xFF;
    else
        violations_.record(Violation::wrong_key, "PRCR := " + hex(value, 4) + " ignored: wrong write key");
}

bool WriteProtection::allows(const Register& reg, std::uint16_t guard, std::uint32_t value,
                             std::optional<std::uint32_t> present) {
    if ((prcr_ & guard) != 0) return true;
    // Without `present` the empty optional differs from every value, so the refusal is logged.
    // When the two match, only the log stays quiet: the answer is still false.
    if (present != value)
        violations_.record(Violation::write_protected, std::string(reg.title) + " := " + hex(value, 1) + " ignored: PRCR protects it (PRCR " +
                           hex(prcr_, 2) + ")");
    return false;
}

// Neither Settling is started here, so an oscillator that `initial` has running counts as settled
// from the outset.
Oscillators::Oscillators(const Setting& initial, bool pll_from_hoco, const Timing& timing,
                         const emu::EmulatedTime& time, ViolationLog& violations, std::uint8_t source_bits)
    : sckscr_(initial.sckscr),
      hococr_(initial.hococr),
      mococr_(initial.mococr),
      source_bits_(source_bits),
      pll_from_hoco_(pll_from_hoco),
      hoco_stable_after_reads_(timing.hoco_stable_after_reads),
      hoco_settling_(time, timing.hoco_start_up),
      moco_settling_(time, timing.moco_start_up),
      violations_(violations) {}

bool Oscillators::hoco_running() const { return (hococr_ & oscillator_stopped) == 0; }
bool Oscillators::moco_running() const { return (mococr_ & oscillator_stopped) == 0; }

std::uint32_t Oscillators::read_stable_flag() {
    // The stopped test comes first, so a read with HOCO off uses up none of the countdown. With
    // hoco_stable_after_reads at 2, the first two reads of a running HOCO give 0 even if its
    // start-up time has passed; the third then gives hoco_stable.
    if (!hoco_running() || hoco_settling_.take()) return 0;
    return hoco_stable;
}

void Oscillators::write_sckscr(std::uint32_t value) {
    sckscr_ = static_cast<std::uint8_t>(value);
    check_in_use("SCKSCR := " + hex(value, 1));
}

void Oscillators::write_hococr(std::uint32_t value) {
    const auto byte = static_cast<std::uint8_t>(value);
    // Returning here keeps a repeated start from restarting the settling time of a HOCO already in
    // use.
    if (hoco_running() && (byte & oscillator_stopped) == 0) return;
    hococr_ = byte;
    hoco_settling_.start(hoco_stable_after_reads_);
    check_in_use("HOCOCR := " + hex(value, 1));
}

void Oscillators::write_mococr(std::uint32_t value) {
    const auto byte = static_cast<std::uint8_t>(value);
    // Must be worked out before mococr_ is overwritten, since moco_running() reads the old value
    // from it.
    const bool starts = !moco_running() && (byte & oscillator_stopped) == 0;
    mococr_ = byte;
    if (starts) moco_settling_.start();
    check_in_use("MOCOCR := " + hex(value, 1));
}

void Oscillators::check_in_use(const std::string& change) {
    // A stopped oscillator is reported as stopped only, not as unsettled too. uses_hoco() also
    // covers the PLL when HOCO feeds it.
    if (uses_hoco() && !hoco_running())
        violations_.record(Violation::clock_unusable, change + ": the system clock runs from HOCO, which is stopped");
    else if (uses_hoco() && !hoco_settling_.done())
        violations_.record(Violation::oscillator_not_settled,
                           change + ": the system clock runs from HOCO before it is stable (" +
                               emu::format_time(hoco_settling_.left()) + " of its start-up left)");
    if (source() == moco && !moco_running())
        violations_.record(Violation::clock_unusable, change + ": the system clock runs from MOCO, which is stopped");
    else if (source() == moco && !moco_settling_.done())
        violations_.record(Violation::oscillator_not_settled,
                           change + ": the system clock runs from MOCO before it is stable (" +
                               emu::format_time(moco_settling_.left()) + " of its " +
                               emu::format_time(moco_settling_.duration()) + " start-up left)");
}

// Asks done() rather than take(), so checking before programming uses up no status reads.
void Oscillators::add_programming_faults(std::vector<ChipFault>& faults) const {
    if (uses_hoco() && !hoco_running()) faults.push_back({Violation::clock_unusable, "HOCO is stopped"});
    if (uses_hoco() && hoco_running() && !hoco_settling_.done())
        faults.push_back({Violation::oscillator_not_settled, "HOCO is not yet stable"});
    if (source() == moco && !moco_running()) faults.push_back({Violation::clock_unusable, "MOCO is stopped"});
    if (source() == moco && moco_running() && !moco_settling_.done())
        faults.push_back({Violation::oscillator_not_settled, "MOCO is not yet stable"});
}

std::uint32_t ModeRegister::read() { return transition_.take() ? value_ | mode_transition : value_; }

void ModeRegister::write(std::uint8_t value) {
    // Counts as busy until the reads are used up too, so a caller that never polls the register
    // can be refused even after the time has passed.
    if (!transition_.done()) {
        violations_.record(Violation::mode_change_in_progress, std::string(name_) + " := " + hex(value, 2) +
                                                                   " ignored: its mode transition is in progress");
        return;
    }
    // Bits outside the mode field are dropped, so a written transition bit is not stored; read()
    // adds it from transition_. Writing the mode already held starts a transition as well.
    value_ = value & mode_bits_;
    transition_.start(done_after_reads_);
}

}  // namespace orvel::chips
