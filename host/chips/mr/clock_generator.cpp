/*
 * Simulates the clock and mode registers of these chips and derives the flash clock from them.
 * Writes pass the PRCR protection first and then reach the object that owns the register: the
 * oscillators, one of the two mode registers, or a plain field. Frequencies are computed on
 * request from the current registers and from the OFS1 bytes in the flash array, so a change to
 * either shows in the next call. programming_faults() collects what the source, the oscillators
 * and the modes have against programming.
 */
#include "chips/mr/clock_generator.hpp"

#include "chips/hex.hpp"

namespace orvel::chips::mr {
namespace {

// HOCO, MOCO and PLL take their codes from Oscillators, so the switch below and the oscillator
// model cannot disagree on them.
enum SourceCode : std::uint8_t {
    hoco = Oscillators::hoco,
    moco = Oscillators::moco,
    loco = 2,
    main_osc = 3,
    subclock = 4,
    pll = Oscillators::pll
};

constexpr std::uint64_t moco_hz = 8'000'000;
// Shared by LOCO and the subclock, which differ only in their code.
constexpr std::uint64_t slow_source_hz = 32'768;

}  // namespace

// The oscillator model is told once whether the PLL is fed from HOCO. That stays true because
// write() has no case for PLLCCR, so its starting value is kept for good. The traits and the OFS1
// array are held by reference and must outlive this object.
ClockGenerator::ClockGenerator(const ClockRegisters& initial, std::uint32_t main_osc_hz, ClockTiming timing,
                               const ChipTraits& traits, const FlashArray& ofs1_array, ViolationLog& violations)
    : protection_(initial.prcr, violations),
      oscillators_({initial.sckscr, initial.hococr, initial.mococr}, (initial.pllccr & pll_from_hoco) != 0,
                   timing.hoco_stable_after_reads, violations),
      sckdivcr_(initial.sckdivcr & sckdivcr_fields),
      pllccr_(initial.pllccr),
      opccr_(initial.opccr & opccr_mode, opccr_mode, timing.mode_done_after_reads),
      sopccr_(initial.sopccr & sopccr_mode, sopccr_mode, timing.mode_done_after_reads),
      main_osc_hz_(main_osc_hz),
      traits_(traits),
      ofs1_array_(ofs1_array) {}

// The stable flag and the mode registers are read through calls of their own because their
// simulated delays are counted in reads. Unknown addresses read 0.
std::uint32_t ClockGenerator::read(const Register& reg) {
    switch (reg.address) {
        case PRCR.address: return protection_.value();
        case SCKSCR.address: return oscillators_.sckscr();
        case SCKDIVCR.address: return sckdivcr_;
        case PLLCCR.address: return pllccr_;
        case HOCOCR.address: return oscillators_.hococr();
        case MOCOCR.address: return oscillators_.mococr();
        case OSC_STABLE.address: return oscillators_.read_stable_flag();
        case OPCCR.address: return opccr_.read();
        case SOPCCR.address: return sopccr_.read();
        default: return 0;
    }
}

// A protected write that would change nothing passes without a word (UnInit of
// some drivers puts the saved values back without unlocking when Init changed
// nothing).
void ClockGenerator::write(const Register& reg, std::uint32_t value) {
    // PRCR is handled ahead of the guards, as it is the register that lifts them.
    if (reg.address == PRCR.address) return protection_.write(value);
    // Passes the present value along with the new one, so that the protection can tell a real
    // change from a rewrite. The guards take it from value(), not read(), so a write does not
    // count as a poll.
    const auto allowed = [&](std::uint16_t guard, std::uint32_t present) {
        return protection_.allows(reg, guard, value, present);
    };
    const auto byte = static_cast<std::uint8_t>(value);
    switch (reg.address) {
        case SCKSCR.address:
            if (allowed(prcr_clock, oscillators_.sckscr())) oscillators_.write_sckscr(value);
            return;
        case SCKDIVCR.address:
            // Reserved bits are dropped on storing, as in the constructor, so they never reach a
            // later read or the divider.
            if (allowed(prcr_clock, sckdivcr_)) sckdivcr_ = value & sckdivcr_fields;
            return;
        case HOCOCR.address:
            if (allowed(prcr_clock, oscillators_.hococr())) oscillators_.write_hococr(value);
            return;
        case MOCOCR.address:
            if (allowed(prcr_clock, oscillators_.mococr())) oscillators_.write_mococr(value);
            return;
        case OPCCR.address:
            if (allowed(prcr_mode, opccr_.value())) opccr_.write(byte);
            return;
        case SOPCCR.address:
            if (allowed(prcr_mode, sopccr_.value())) sopccr_.write(byte);
            return;
        default: return;
    }
}

// Only the two low bytes are assembled, lowest address first, since the HOCO field lies within
// them. Fields 0, 1 and 2 give 16, 18 and 20 MHz; field 3 gives none.
std::optional<std::uint32_t> ClockGenerator::hoco_hz() const {
    const auto ofs1 = ofs1_array_.bytes(traits_.ofs1_address, 4);
    const std::uint32_t word = std::uint32_t{ofs1[0]} | std::uint32_t{ofs1[1]} << 8;
    const std::uint32_t field = (word & ofs1_hoco_field) >> 9;
    if (field == 3) return std::nullopt;
    return 16'000'000 + field * 2'000'000;
}

ClockGenerator::Source ClockGenerator::system_source() const {
    // Used both for HOCO as the direct source and for HOCO as PLL input, so both report a missing
    // frequency in the same words.
    const auto hoco_or_why = [this]() -> Source {
        if (const auto hz = hoco_hz()) return {*hz, {}};
        return {std::nullopt, "OFS1 gives no HOCO frequency"};
    };
    switch (oscillators_.sckscr()) {
        case hoco: return hoco_or_why();
        case moco: return {moco_hz, {}};
        case loco:
        case subclock: return {slow_source_hz, {}};
        case main_osc: return {main_osc_hz_, {}};
        case pll: {
            const Source input = (pllccr_ & pll_from_hoco) != 0 ? hoco_or_why() : Source{main_osc_hz_, {}};
            // Without an input frequency the PLL has none either, and the reason is handed on
            // unchanged.
            if (!input.hz) return input;
            // Both fields hold one less than their factor. A 24 MHz input with divider field 1 and
            // multiplier field 19 gives 24 / 2 * 20 = 240 MHz, or 120 MHz on chips that halve the
            // multiplier.
            std::uint64_t multiplier = ((pllccr_ >> 8) & 0x3Fu) + 1u;
            if (traits_.pll_multiplier_halved) multiplier >>= 1;
            return {*input.hz / ((pllccr_ & 0x3u) + 1u) * multiplier, {}};
        }
        default:
            return {std::nullopt, "SCKSCR selects no clock source (code " + std::to_string(oscillators_.sckscr()) + ")"};
    }
}

std::optional<std::uint64_t> ClockGenerator::flash_clock_hz() const {
    const Source source = system_source();
    if (!source.hz) return std::nullopt;
    // The flash clock divider is the power of two in bits 30:28: 200 MHz with field 2 gives 50
    // MHz.
    return *source.hz >> ((sckdivcr_ >> 28) & 0x7);
}

// The checks are independent, so one call can report several faults. The frequency of the flash
// clock is not judged here; flash_clock_hz() gives it.
std::vector<std::string> ClockGenerator::programming_faults() const {
    std::vector<std::string> faults;
    if (const Source source = system_source(); !source.hz) faults.push_back(source.why_none);
    oscillators_.add_programming_faults(faults);
    if (opccr_.mode() != 0) faults.push_back("OPCCR " + hex(opccr_.value(), 2) + " is not high-speed mode");
    if (sopccr_.mode() != 0) faults.push_back("SOPCCR " + hex(sopccr_.value(), 2) + " is sub-oscillator speed mode");
    // One line covers both mode registers, so it appears once even if both are changing.
    if (opccr_.in_transition() || sopccr_.in_transition()) faults.push_back("a mode transition is in progress");
    return faults;
}

}  // namespace orvel::chips::mr
