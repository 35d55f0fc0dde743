/*
 * Answers register accesses on the clock side of the chip and works out the flash clock that the
 * register values give. A write first passes the PRCR protection and then reaches the part or
 * field that holds the register. No frequency is stored: system_source() derives it from the
 * current registers and the OFS1 word on each call. flash_clock_hz() divides that result, while
 * programming_faults() reports the reason when there is none.
 */
#include "chips/hp/clock_generator.hpp"

#include <array>

#include "chips/hex.hpp"

namespace orvel::chips::hp {
namespace {

// SCKSCR codes as system_source() tells them apart. Those that Oscillators also knows are taken
// from it, so that both agree on the numbering.
enum SourceCode : std::uint8_t {
    hoco = Oscillators::hoco,
    moco = Oscillators::moco,
    main_osc = 3,
    subclock = 4,
    pll = Oscillators::pll
};

constexpr std::uint64_t moco_hz = 8'000'000;
constexpr std::uint64_t subclock_hz = 32'768;

// HOCO frequency by OFS1 bits 11:9; 0 = the field gives none.
constexpr std::array<std::uint32_t, 8> hoco_by_field{16'000'000, 18'000'000, 20'000'000, 0,
                                                     32'000'000, 0,          0,          48'000'000};

// A 4-bit divider field: 1 << f below 8, else 3 << (f - 8).
constexpr std::uint64_t divide(std::uint64_t hz, std::uint32_t field) {
    // Field 3 divides by 8, field 8 by 3 and field 9 by 6, so 240 MHz with field 9 gives 40 MHz.
    // The field must be at most 15, which the caller ensures by shifting a 32-bit value right by
    // 28; fractions of a hertz are dropped.
    return field < 8 ? hz >> field : hz / (3u << (field - 8));
}

}  // namespace

// Whether the PLL runs from HOCO is handed to the oscillators once, here; that holds because
// write() never changes pllccr_. The configuration area and the violation log are taken by
// reference and must outlive this object.
ClockGenerator::ClockGenerator(const ClockRegisters& initial, std::uint32_t main_osc_hz, ClockTiming timing,
                               const FlashArray& code_config, ViolationLog& violations)
    : protection_(initial.prcr, violations),
      oscillators_({initial.sckscr, initial.hococr, initial.mococr}, (initial.pllccr & pll_from_hoco) != 0,
                   timing.hoco_stable_after_reads, violations),
      sckdivcr_(initial.sckdivcr),
      pllccr_(initial.pllccr),
      pllccr2_(initial.pllccr2),
      opccr_(initial.opccr, opccr_mode, timing.opccr_done_after_reads),
      main_osc_hz_(main_osc_hz),
      code_config_(code_config) {}

// Not const, because some reads move the model on: the HOCO stable flag and the OPCCR transition
// settle after a number of reads set in ClockTiming.
std::uint32_t ClockGenerator::read(const Register& reg) {
    switch (reg.address) {
        case PRCR.address: return protection_.value();
        case SCKSCR.address: return oscillators_.sckscr();
        case SCKDIVCR.address: return sckdivcr_;
        case PLLCCR.address: return pllccr_;
        case PLLCCR2.address: return pllccr2_;
        case HOCOCR.address: return oscillators_.hococr();
        case MOCOCR.address: return oscillators_.mococr();
        case OSC_STABLE.address: return oscillators_.read_stable_flag();
        case OPCCR.address: return opccr_.read();
        default: return 0;
    }
}

// Every protected write is refused, whatever it would have changed.
void ClockGenerator::write(const Register& reg, std::uint32_t value) {
    // PRCR comes before the guard check, since it must stay writable while it protects the others.
    if (reg.address == PRCR.address) return protection_.write(value);
    // OPCCR has its own PRCR bit; the remaining registers share the clock bit.
    const std::uint16_t guard = reg.address == OPCCR.address ? prcr_mode : prcr_clock;
    if (!protection_.allows(reg, guard, value)) return;
    switch (reg.address) {
        case SCKSCR.address: return oscillators_.write_sckscr(value);
        case SCKDIVCR.address: sckdivcr_ = value; return;
        case HOCOCR.address: return oscillators_.write_hococr(value);
        case MOCOCR.address: return oscillators_.write_mococr(value);
        case OPCCR.address: return opccr_.write(static_cast<std::uint8_t>(value));
        // Registers without write access, such as PLLCCR, have no case and keep the values given
        // at construction.
        default: return;
    }
}

std::optional<std::uint32_t> ClockGenerator::hoco_hz() const {
    const auto ofs1 = code_config_.bytes(ofs1_address, 4);
    // Byte 1 holds bits 15:8, so a shift by one brings bit 9 to the bottom. An OFS1 of 0xFFFFFFFF
    // gives field 7, which is 48 MHz.
    const std::uint32_t field = (ofs1[1] >> 1) & 0x7;  // bits 11:9 of the little-endian word
    if (hoco_by_field[field] == 0) return std::nullopt;
    return hoco_by_field[field];
}

ClockGenerator::Source ClockGenerator::system_source() const {
    const auto hoco_or_why = [this]() -> Source {
        if (const auto hz = hoco_hz()) return {*hz, {}};
        return {std::nullopt, "OFS1 gives no HOCO frequency"};
    };
    switch (oscillators_.sckscr()) {
        case hoco: return hoco_or_why();
        case moco: return {moco_hz, {}};
        case main_osc: return {main_osc_hz_, {}};
        case subclock: return {subclock_hz, {}};
        case pll: {
            const Source input = (pllccr_ & pll_from_hoco) != 0 ? hoco_or_why() : Source{main_osc_hz_, {}};
            // A PLL fed by a HOCO without a frequency has none either, and passes on the HOCO's
            // reason.
            if (!input.hz) return input;
            // The low two bits hold the input divider less one, and the high byte counts half
            // steps of the multiplier, less one. With a 24 MHz input, divider field 2 and
            // multiplier field 19 this is 24 / 3 * 10 = 80 MHz.
            const std::uint64_t multiplied = *input.hz / ((pllccr_ & 0x3) + 1u) * (((pllccr_ >> 8) + 1u) >> 1);
            // The output divider is also stored less one: field 0 leaves 80 MHz as it is, field 1
            // makes it 40 MHz.
            return {multiplied / ((pllccr2_ & 0xFu) + 1u), {}};
        }
        default:
            return {std::nullopt, "SCKSCR selects no clock source (code " + std::to_string(oscillators_.sckscr()) + ")"};
    }
}

std::optional<std::uint64_t> ClockGenerator::flash_clock_hz() const {
    const Source source = system_source();
    if (!source.hz) return std::nullopt;
    // The flash clock divider is the top four bits of SCKDIVCR.
    return divide(*source.hz, sckdivcr_ >> 28);
}

// Collects every reason instead of stopping at the first; an empty list means that the clock side
// has no objection to programming.
std::vector<std::string> ClockGenerator::programming_faults() const {
    std::vector<std::string> faults;
    if (const Source source = system_source(); !source.hz) faults.push_back(source.why_none);
    oscillators_.add_programming_faults(faults);
    if (opccr_.mode() != 0) faults.push_back("OPCCR " + hex(opccr_.value(), 2) + " is not high-speed mode");
    // Asks in_transition() rather than read(), because the transition is timed by OPCCR reads and
    // a check should not count as one.
    if (opccr_.in_transition()) faults.push_back("an OPCCR mode transition is in progress");
    return faults;
}

}  // namespace orvel::chips::hp
