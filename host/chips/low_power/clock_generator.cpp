// SPDX-License-Identifier: Apache-2.0
#include "chips/low_power/clock_generator.hpp"

#include <array>
#include <string_view>

#include "chips/low_power/registers.hpp"
#include "image/hex.hpp"

namespace orvel::chips::low_power {
namespace {

// Keeps the clock and operating mode registers of the emulated chip and derives the system clock
// from them. A write passes the protection check, then the transition check where one applies,
// then reaches its register, and last the resulting core clock is compared with the mode's
// maximum. The clock itself is not stored: source and divider are worked out from the registers at
// each question, so it cannot lag behind a write. Misuse by the driver goes to the shared
// violation log, while programming_faults hands its findings back to the caller to report.
enum SourceCode : std::uint8_t {
    hoco = described::SCKSCR::HOCO,
    moco = described::SCKSCR::MOCO,
    subclock = described::SCKSCR::SUBCLOCK,
    main_osc = described::SCKSCR::MAIN_OSC,
    subclock_2 = described::SCKSCR::SUBCLOCK_2
};
// system_source switches on the code Oscillators reports, using the names above, so both sets of
// codes must agree.
static_assert(hoco == Oscillators::hoco && moco == Oscillators::moco);

// The comparison is strict: a system clock of exactly 1 MHz still passes.
constexpr std::uint64_t writable_min_hz = 1'000'000;

// SCKSCR selects the source by bits 2:0; the bits above hold what was written.
constexpr std::uint8_t sckscr_source_bits = described::SCKSCR::SOURCE_BITS;

// HOCO frequency by the OFS1 field; 0 = the field gives none.
constexpr const auto& hoco_by_field = described::OFS1::HOCO_HZ;

// Highest system clock at which the flash may be programmed, by OPCCR mode.
constexpr std::array<std::uint64_t, 4> writable_max_by_mode{48'000'000, 4'000'000, 2'000'000, 2'000'000};

// Highest core clock of each OPCCR mode: high-speed, middle-speed,
// low-voltage and low-speed.
constexpr std::array<std::uint64_t, 4> core_max_by_mode{64'000'000, 24'000'000, 4'000'000, 2'000'000};

// The field is a shift count: field 3 divides the source by 8. Callers must rule out no_divider
// before shifting.
constexpr std::uint32_t system_divider_field(std::uint32_t sckdivcr) { return described::SCKDIVCR::SYSTEM::of(sckdivcr); }
// Field 7 selects no divider.
constexpr std::uint32_t no_divider = described::SCKDIVCR::SYSTEM::max;

}  // namespace

// The initial mode values are cut to their mode bits, so a transition bit in them is dropped. The
// starting clock is not checked here; an excess is first recorded after a later write that gets
// through.
ClockGenerator::ClockGenerator(const ClockRegisters& initial, std::uint32_t main_osc_hz, std::uint32_t ofs1,
                               ClockTiming timing, const emu::EmulatedTime& time, ViolationLog& violations)
    : protection_(initial.prcr, violations),
      oscillators_({initial.sckscr, initial.hococr, initial.mococr}, false,
                   {timing.moco_start_up, timing.hoco_start_up, timing.hoco_stable_after_reads}, time, violations,
                   sckscr_source_bits),
      sckdivcr_(initial.sckdivcr),
      opccr_("OPCCR", initial.opccr & opccr_mode, opccr_mode, timing.opccr_done_after_reads, timing.mode_transition,
             time, violations),
      sopccr_("SOPCCR", initial.sopccr & sopccr_mode, sopccr_mode, timing.sopccr_done_after_reads,
              timing.mode_transition, time, violations),
      main_osc_hz_(main_osc_hz),
      ofs1_(ofs1),
      violations_(violations) {}

// The mask lets a caller pass a raw OPCCR value: bits outside the mode do not reach the table
// index.
std::uint64_t ClockGenerator::core_maximum_hz(std::uint8_t mode) { return core_max_by_mode[mode & opccr_mode]; }

// The text is appended to messages here and in the controller, hence the lower case and the
// missing full stop.
std::optional<std::string> ClockGenerator::mode_transition() const {
    if (opccr_.in_transition()) return "an OPCCR mode transition is in progress";
    if (sopccr_.in_transition()) return "an SOPCCR mode transition is in progress";
    return std::nullopt;
}

// Runs once the register has taken its value, so it records an excess but undoes nothing.
void ClockGenerator::check_core_clock(const std::string& change) {
    const auto hz = system_clock_hz();
    const std::uint64_t most = core_maximum_hz(opccr_.mode());
    // Without a usable source or divider there is no clock to judge. Equality passes: 48 MHz in
    // mode 1 is recorded, 24 MHz is not.
    if (hz && *hz > most)
        violations_.record(Violation::clock_over_mode_maximum, change + ": the core clock of " + std::to_string(*hz) +
                                                                   " Hz exceeds the " + std::to_string(most) +
                                                                   " Hz of operating mode " + std::to_string(opccr_.mode()));
}

// Not const, because polling a flag or mode register can move its transition along. Use
// registers() to look without that effect.
std::uint32_t ClockGenerator::read(const Register& reg) {
    switch (reg.address) {
        case PRCR.address: return protection_.value();
        case SCKSCR.address: return oscillators_.sckscr();
        case SCKDIVCR.address: return sckdivcr_;
        case HOCOCR.address: return oscillators_.hococr();
        case MOCOCR.address: return oscillators_.mococr();
        case OSC_STABLE.address: return oscillators_.read_stable_flag();
        case OPCCR.address: return opccr_.read();
        case SOPCCR.address: return sopccr_.read();
        default: return 0;
    }
}

// The values are matched to the fields of ClockRegisters by position, so both orders must change
// together.
ClockRegisters ClockGenerator::registers() const {
    return {protection_.value(), oscillators_.sckscr(), sckdivcr_, oscillators_.hococr(), oscillators_.mococr(),
            opccr_.value(),      sopccr_.value()};
}

// A guarded write is weighed by the byte it leaves (for the mode registers,
// their mode bits): a write that would not change the register is no fault.
// The system clock is not switched, nor a mode changed, while an operating
// mode transition runs; after every other write the core clock must lie
// within the mode's maximum.
void ClockGenerator::write(const Register& reg, std::uint32_t value) {
    // PRCR guards the others and cannot alter the clock, so it skips both the protection and the
    // clock check.
    if (reg.address == PRCR.address) return protection_.write(value);
    const auto byte = static_cast<std::uint8_t>(value);
    const std::string change = std::string(reg.title) + " := " + hex(value, 1);
    const auto refused_in_transition = [&] {
        const auto transition = mode_transition();
        if (transition) violations_.record(Violation::mode_change_in_progress, change + " ignored: " + *transition);
        return transition.has_value();
    };
    // OPCCR and SOPCCR: neither is changed while the other's transition runs.
    const auto write_mode = [&](std::uint8_t mode_mask, ModeRegister& mode, const ModeRegister& other,
                                std::string_view other_name) {
        // Only the mode bits are compared, so a write differing merely in other bits counts as no
        // change.
        if (!protection_.allows(reg, prcr_mode, byte & mode_mask, mode.value())) return false;
        // Only the other register's transition is tested here; one of this register's own is left
        // to ModeRegister::write.
        if (other.in_transition()) {
            violations_.record(Violation::mode_change_in_progress,
                               change + " ignored: an " + std::string(other_name) + " mode transition is in progress");
            return false;
        }
        mode.write(byte);
        return true;
    };
    switch (reg.address) {
        case SCKSCR.address:
            if (!protection_.allows(reg, prcr_clock, byte, oscillators_.sckscr())) return;
            // The comparison has to come first: refused_in_transition records a violation, which
            // an unchanged value must not cause.
            if (byte != oscillators_.sckscr() && refused_in_transition()) return;
            oscillators_.write_sckscr(byte);
            break;
        case SCKDIVCR.address:
            // This register is 32 bits wide, so the whole value is compared and stored, not the
            // byte.
            if (!protection_.allows(reg, prcr_clock, value, sckdivcr_)) return;
            if (value != sckdivcr_ && refused_in_transition()) return;
            sckdivcr_ = value;
            break;
        case HOCOCR.address:
            if (!protection_.allows(reg, prcr_clock, byte, oscillators_.hococr())) return;
            oscillators_.write_hococr(byte);
            break;
        case MOCOCR.address:
            if (!protection_.allows(reg, prcr_clock, byte, oscillators_.mococr())) return;
            oscillators_.write_mococr(byte);
            break;
        case OPCCR.address:
            if (!write_mode(opccr_mode, opccr_, sopccr_, "SOPCCR")) return;
            break;
        case SOPCCR.address:
            if (!write_mode(sopccr_mode, sopccr_, opccr_, "OPCCR")) return;
            break;
        default: return;
    }
    // Refused writes have returned before this point. A slower mode can break the limit just as a
    // faster clock can, so both kinds of write end here.
    check_core_clock(change);
}

// The result holds either a frequency or the reason there is none, which programming_faults passes
// on.
ClockSource ClockGenerator::system_source() const {
    switch (oscillators_.source()) {
        case hoco: {
            const std::uint32_t field = described::OFS1::HOCO_FREQUENCY::of(ofs1_);
            // A zero in the table must not be returned as a frequency, or it would be reported as
            // a clock that is too slow.
            if (hoco_by_field[field] == 0)
                return {std::nullopt, "OFS1 gives no HOCO frequency (field " + std::to_string(field) + ")"};
            return {hoco_by_field[field], {}};
        }
        case moco: return {moco_hz, {}};
        case subclock:
        case subclock_2: return {slow_source_hz, {}};
        case main_osc: return {main_osc_hz_, {}};
        default:
            return {std::nullopt, "SCKSCR selects no clock source (code " + std::to_string(oscillators_.source()) + ")"};
    }
}

std::optional<std::uint64_t> ClockGenerator::system_clock_hz() const {
    const ClockSource source = system_source();
    const std::uint32_t field = system_divider_field(sckdivcr_);
    // Field 7 has to be caught before the shift, which would otherwise divide by 128. With 8 MHz
    // and field 3 the result is 1 MHz.
    if (!source.hz || field == no_divider) return std::nullopt;
    return *source.hz >> field;
}

// The clock tests form one chain and yield at most one fault; the mode and oscillator faults are
// added independently of it.
std::vector<ChipFault> ClockGenerator::programming_faults() const {
    std::vector<ChipFault> faults;
    const ClockSource source = system_source();
    if (!source.hz) {
        faults.push_back({Violation::clock_unusable, source.why_none});
    } else if (system_divider_field(sckdivcr_) == no_divider) {
        faults.push_back({Violation::clock_unusable, "SCKDIVCR " + hex(sckdivcr_) + " selects no system clock divider"});
    } else if (const std::uint64_t hz = *system_clock_hz(); hz < writable_min_hz) {
        faults.push_back({Violation::flash_clock_out_of_range, "the system clock of " + std::to_string(hz) + " Hz lies below 1 MHz"});
    } else if (hz > writable_max_by_mode[opccr_.mode()]) {
        faults.push_back({Violation::clock_over_mode_maximum, "the system clock of " + std::to_string(hz) + " Hz exceeds the " +
                         std::to_string(writable_max_by_mode[opccr_.mode()]) + " Hz of operating mode " +
                         std::to_string(opccr_.mode())});
    }
    if (sopccr_.mode() != 0) faults.push_back({Violation::operating_mode_unfit, "SOPCCR selects the mode in which the flash cannot be written"});
    oscillators_.add_programming_faults(faults);
    return faults;
}

}  // namespace orvel::chips::low_power
