// SPDX-License-Identifier: Apache-2.0
#include "chips/sequencer/clock_generator.hpp"

#include <algorithm>

#include "chips/hex.hpp"
#include "drivers/high_performance/registers.hpp"
#include "drivers/mid_range/registers.hpp"

namespace orvel::chips::sequencer {
namespace {

// The fields of the family's clock registers as the drivers' description
// gives them; how many bits a chip keeps is its design's.
using described_sckscr = chip_registers::sequencer::SCKSCR;
using Dividers = chip_registers::sequencer::Sckdivcr<4>;
using Pll = chip_registers::sequencer::Pllccr<8>;
using PllOutput = chip_registers::high_performance::PLLCCR2;
using HocoField = chip_registers::high_performance::OFS1::HOCO_FREQUENCY;  // from bit 9 on every chip of the family
// hoco_hz() uses one field position for all chips, so a mid-range description that placed the
// field elsewhere must stop the build.
static_assert(HocoField::position == chip_registers::mid_range::Ofs1<0>::HOCO_FREQUENCY::position);

enum SourceCode : std::uint8_t {
    hoco = described_sckscr::HOCO,
    moco = described_sckscr::MOCO,
    loco = described_sckscr::LOCO,
    main_osc = described_sckscr::MAIN_OSC,
    subclock = described_sckscr::SUBCLOCK,
    pll = described_sckscr::PLL
};
// system_source() compares the code held by the oscillators with these enumerators, so both sets
// of numbers have to agree.
static_assert(hoco == Oscillators::hoco && moco == Oscillators::moco && pll == Oscillators::pll);

// The flash clock divider field, SCKDIVCR bits 31:28: 1 << f below 8, else
// 3 << (f - 8) (where the chip keeps bit 31).
constexpr std::uint64_t divide(std::uint64_t hz, std::uint32_t field) {
    // Field 3 turns 200 MHz into 25 MHz; field 9 divides by 3 << 1, so 240 MHz becomes 40 MHz.
    // Both forms round down to whole hertz.
    return field < 8 ? hz >> field : hz / (3u << (field - 8));
}

constexpr std::uint64_t middle_speed_max_hz = 60'000'000;
constexpr std::uint64_t low_voltage_max_hz = 32'000'000;
constexpr std::uint64_t low_speed_max_hz = moco_hz;

}  // namespace

// The result is the lowest of the limits that apply, so a mode can lower the chip's own maximum
// but not raise it. With a chip maximum of 48 MHz, OPCCR mode 1 still gives 48 MHz and mode 2
// gives 32 MHz. OPCCR mode 0 adds no limit, and a set SOPCCR bit caps the result at the low-speed
// figure whatever OPCCR holds.
std::uint64_t mode_maximum_hz(std::uint8_t opccr, std::uint8_t sopccr, std::uint64_t chip_maximum_hz) {
    std::uint64_t limit = chip_maximum_hz;
    switch (opccr & opccr_mode) {
        case 1: limit = std::min(limit, middle_speed_max_hz); break;
        case 2: limit = std::min(limit, low_voltage_max_hz); break;
        case 3: limit = std::min(limit, low_speed_max_hz); break;
        default: break;
    }
    if ((sopccr & sopccr_mode) != 0) limit = std::min(limit, low_speed_max_hz);
    return limit;
}

// A register the design lacks starts at 0, which keeps it neutral in the calculations: PLLCCR2
// then divides by 1 and SOPCCR sets no limit. The "before" modes start equal to the present ones,
// since no transition has been written yet. At least two bytes of ofs1 are needed, as hoco_hz()
// reads them on each call.
ClockGenerator::ClockGenerator(const ClockDesign& design, const ClockRegisters& initial, std::uint32_t main_osc_hz,
                               ClockTiming timing, std::span<const std::uint8_t> ofs1, std::uint64_t max_core_clock_hz,
                               const emu::EmulatedTime& time, ViolationLog& violations)
    : design_(design),
      protection_(initial.prcr, violations),
      oscillators_({initial.sckscr, initial.hococr, initial.mococr}, (initial.pllccr & pll_from_hoco) != 0,
                   {timing.moco_start_up, timing.hoco_start_up, timing.hoco_stable_after_reads}, time, violations),
      sckdivcr_(initial.sckdivcr & design.sckdivcr_fields),
      pllccr_(initial.pllccr),
      pllccr2_(design.pllccr2 ? initial.pllccr2 : 0),
      opccr_("OPCCR", initial.opccr & opccr_mode, opccr_mode, timing.mode_done_after_reads, timing.mode_transition,
             time, violations),
      sopccr_("SOPCCR", design.sopccr ? initial.sopccr & sopccr_mode : 0, sopccr_mode, timing.mode_done_after_reads,
              timing.mode_transition, time, violations),
      opccr_before_(opccr_.mode()),
      sopccr_before_(sopccr_.mode()),
      main_osc_hz_(main_osc_hz),
      ofs1_(ofs1),
      max_core_clock_hz_(max_core_clock_hz),
      violations_(violations) {}

std::uint32_t ClockGenerator::read(const Register& reg) {
    // Registers that the design supplies are compared first, since their presence or address
    // varies by chip and cannot be a case label. An address that matches nothing reads 0.
    if (is(design_.pllccr2, reg.address)) return pllccr2_;
    if (is(design_.sopccr, reg.address)) return sopccr_.read();
    if (reg.address == design_.prcr.address) return protection_.value();
    switch (reg.address) {
        case SCKSCR.address: return oscillators_.sckscr();
        case SCKDIVCR.address: return sckdivcr_;
        case PLLCCR.address: return pllccr_;
        case HOCOCR.address: return oscillators_.hococr();
        case MOCOCR.address: return oscillators_.mococr();
        case OSC_STABLE.address: return oscillators_.read_stable_flag();
        case OPCCR.address: return opccr_.read();
        default: return 0;
    }
}

void ClockGenerator::write(const Register& reg, std::uint32_t value) {
    if (reg.address == design_.prcr.address) return protection_.write(value);
    // The present value is passed along only where the design lets a guarded write of an unchanged
    // value through; otherwise the guard bit alone has to permit the write.
    const auto allowed = [&](std::uint16_t guard, std::uint32_t present) {
        return protection_.allows(reg, guard, value,
                                  design_.unchanged_guarded_write_passes ? std::optional(present) : std::nullopt);
    };
    const std::string change = std::string(reg.title) + " := " + hex(value, 1);
    // A write that starts a transition remembers the mode it leaves.
    const auto write_mode = [&](ModeRegister& mode, std::uint8_t& before) {
        // Taken before the write, because mode() gives the new mode straight afterwards.
        const std::uint8_t leaving = mode.mode();
        const bool was_in_transition = mode.in_transition();
        mode.write(static_cast<std::uint8_t>(value));
        // A further write during a transition keeps the mode first left, so the check goes on
        // counting the limit that was in force when the transition began.
        if (!was_in_transition) before = leaving;
        check_core_clock(change);
    };
    // The core clock is not switched while the operating mode changes.
    const auto switching = [&] {
        // This only records the violation; the caller still carries out the switch.
        if (in_mode_transition())
            violations_.record(Violation::mode_change_in_progress,
                               change + ": the core clock switched during an operating mode transition");
    };
    if (is(design_.sopccr, reg.address)) {
        if (allowed(prcr_mode, sopccr_.value())) write_mode(sopccr_, sopccr_before_);
        return;
    }
    switch (reg.address) {
        case SCKSCR.address:
            if (!allowed(prcr_clock, oscillators_.sckscr())) return;
            // Called after the protection check, so a refused write is not also logged as a
            // switch, and before the new source is stored.
            switching();
            oscillators_.write_sckscr(value);
            return check_core_clock(change);
        case SCKDIVCR.address:
            if (!allowed(prcr_clock, sckdivcr_)) return;
            switching();
            sckdivcr_ = value & design_.sckdivcr_fields;
            return check_core_clock(change);
        case HOCOCR.address:
            if (allowed(prcr_clock, oscillators_.hococr())) oscillators_.write_hococr(value);
            return;
        case MOCOCR.address:
            if (allowed(prcr_clock, oscillators_.mococr())) oscillators_.write_mococr(value);
            return;
        case OPCCR.address:
            if (allowed(prcr_mode, opccr_.value())) write_mode(opccr_, opccr_before_);
            return;
        default: return;  // the others are read-only
    }
}

void ClockGenerator::check_core_clock(const std::string& change) {
    // With no usable source there is no frequency to compare; programming_faults() reports that
    // case.
    const auto hz = core_clock_hz();
    if (!hz) return;
    // While a register is in transition, the limits of the old and the new mode both hold and the
    // lower one counts. With a chip maximum of 100 MHz, going from OPCCR mode 1 to mode 0 keeps
    // the limit at 60 MHz until the transition ends. A clock exactly at the limit passes.
    std::uint64_t limit = mode_maximum_hz(opccr_.mode(), sopccr_.mode(), max_core_clock_hz_);
    if (opccr_.in_transition()) limit = std::min(limit, mode_maximum_hz(opccr_before_, sopccr_.mode(), max_core_clock_hz_));
    if (sopccr_.in_transition()) limit = std::min(limit, mode_maximum_hz(opccr_.mode(), sopccr_before_, max_core_clock_hz_));
    if (*hz <= limit) return;
    std::string modes = "OPCCR " + hex(opccr_.value(), 2);
    if (design_.sopccr) modes += ", SOPCCR " + hex(sopccr_.value(), 2);
    if (in_mode_transition()) modes += ", in transition";
    violations_.record(Violation::clock_over_mode_maximum, change + ": a core clock of " + std::to_string(*hz) +
                                                               " Hz exceeds the " + std::to_string(limit) +
                                                               " Hz its operating mode allows (" + modes + ")");
}

std::optional<std::uint32_t> ClockGenerator::hoco_hz() const {
    const std::uint32_t word = std::uint32_t{ofs1_[0]} | std::uint32_t{ofs1_[1]} << 8;
    // The mask is the table size less one, so the table must have a power of two of entries. With
    // four entries and the field at bit 9, 0xFBFF selects entry 1 and 0xFFFF entry 3. An entry of
    // 0 means no frequency.
    const auto field = (word >> HocoField::position) & static_cast<std::uint32_t>(design_.hoco_by_field.size() - 1);
    if (design_.hoco_by_field[field] == 0) return std::nullopt;
    return design_.hoco_by_field[field];
}

// Gives either a frequency or the reason there is none; the clock getters turn the latter into an
// empty result, and programming_faults() passes the reason on.
ClockSource ClockGenerator::system_source() const {
    const auto hoco_or_why = [this]() -> ClockSource {
        if (const auto hz = hoco_hz()) return {*hz, {}};
        return {std::nullopt, "OFS1 gives no HOCO frequency"};
    };
    const std::uint8_t code = oscillators_.sckscr();
    switch (code) {
        case hoco: return hoco_or_why();
        case moco: return {moco_hz, {}};
        case main_osc: return {main_osc_hz_, {}};
        case subclock: return {slow_source_hz, {}};
        case pll: {
            const ClockSource input = (pllccr_ & pll_from_hoco) != 0 ? hoco_or_why() : ClockSource{main_osc_hz_, {}};
            // A PLL fed by a HOCO without a frequency has none either, and hands on the HOCO's
            // reason.
            if (!input.hz) return input;
            std::uint64_t multiplier = ((pllccr_ >> Pll::MULTIPLIER::position) & design_.pll_multiplier_field) + 1u;
            if (design_.pll_multiplier_halved) multiplier >>= 1;
            // The input is divided before it is multiplied, and each division rounds down. A 24
            // MHz input with divider field 1 gives 12 MHz; multiplier field 19 means 20, or 10
            // where halved, so the halved case yields 120 MHz before the output divider.
            return {*input.hz / (Pll::DIVIDER::of(pllccr_) + 1u) * multiplier / (PllOutput::DIVIDER::of(pllccr2_) + 1u), {}};
        }
        default:
            // Tested here and not as a case, because the LOCO code is valid only on designs that
            // have one; elsewhere it is reported like an unknown code.
            if (code == loco && design_.has_loco) return {slow_source_hz, {}};
            return {std::nullopt, "SCKSCR selects no clock source (code " + std::to_string(code) + ")"};
    }
}

std::optional<std::uint64_t> ClockGenerator::flash_clock_hz() const {
    const ClockSource source = system_source();
    if (!source.hz) return std::nullopt;
    return divide(*source.hz, Dividers::FLASH::of(sckdivcr_));
}

std::optional<std::uint64_t> ClockGenerator::core_clock_hz() const {
    const ClockSource source = system_source();
    if (!source.hz) return std::nullopt;
    return divide(*source.hz, Dividers::SYSTEM::of(sckdivcr_));
}

// Gathers every fault found instead of stopping at the first, so one refused command can list them
// all. An empty result means the clock side raises no objection.
std::vector<ChipFault> ClockGenerator::programming_faults() const {
    std::vector<ChipFault> faults;
    if (const ClockSource source = system_source(); !source.hz) faults.push_back({Violation::clock_unusable, source.why_none});
    oscillators_.add_programming_faults(faults);
    if (opccr_.mode() != 0)
        faults.push_back({Violation::request_refused, "OPCCR " + hex(opccr_.value(), 2) + " is not high-speed mode"});
    if (sopccr_.mode() != 0)
        faults.push_back({Violation::request_refused, "SOPCCR " + hex(sopccr_.value(), 2) + " is sub-oscillator speed mode"});
    // Needed besides the mode tests: mode() already gives 0 once a change to high-speed mode is
    // written, though the transition may still be running.
    if (opccr_.in_transition() || sopccr_.in_transition())
        faults.push_back({Violation::mode_change_in_progress, design_.sopccr ? "a mode transition is in progress"
                                                                             : "an OPCCR mode transition is in progress"});
    return faults;
}

}  // namespace orvel::chips::sequencer
