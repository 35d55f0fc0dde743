#include "chips/mr/clock_generator.hpp"

#include "chips/hex.hpp"

namespace orvel::chips::mr {
namespace {

enum SourceCode : std::uint8_t { hoco = 0, moco = 1, loco = 2, main_osc = 3, subclock = 4, pll = 5 };

constexpr std::uint64_t moco_hz = 8'000'000;
constexpr std::uint64_t slow_source_hz = 32'768;
constexpr std::uint64_t flash_clock_min = 4'000'000;

}  // namespace

ClockGenerator::ClockGenerator(const ClockRegisters& initial, std::uint32_t main_osc_hz, ClockTiming timing,
                               const ChipTraits& traits, const FlashArray& ofs1_array, ViolationLog& violations)
    : prcr_(initial.prcr & 0xFF),
      sckscr_(initial.sckscr),
      sckdivcr_(initial.sckdivcr & sckdivcr_fields),
      pllccr_(initial.pllccr),
      hococr_(initial.hococr),
      mococr_(initial.mococr),
      opccr_(initial.opccr & opccr_mode),
      sopccr_(initial.sopccr & sopccr_mode),
      main_osc_hz_(main_osc_hz),
      timing_(timing),
      traits_(traits),
      ofs1_array_(ofs1_array),
      violations_(violations) {}

std::uint32_t ClockGenerator::mode_read(std::uint8_t mode, std::uint32_t& busy_reads) {
    if (busy_reads == 0) return mode;
    --busy_reads;
    return mode | mode_transition;
}

std::uint32_t ClockGenerator::read(const Register& reg) {
    switch (reg.address) {
        case PRCR.address: return prcr_;
        case SCKSCR.address: return sckscr_;
        case SCKDIVCR.address: return sckdivcr_;
        case PLLCCR.address: return pllccr_;
        case HOCOCR.address: return hococr_;
        case MOCOCR.address: return mococr_;
        case OSC_STABLE.address:
            if (!hoco_running()) return 0;
            if (hoco_unstable_reads_ > 0) {
                --hoco_unstable_reads_;
                return 0;
            }
            return hoco_stable;
        case OPCCR.address: return mode_read(opccr_, opccr_busy_reads_);
        case SOPCCR.address: return mode_read(sopccr_, sopccr_busy_reads_);
        default: return 0;
    }
}

// A write that PRCR protects is refused; one that would change nothing is
// harmless either way and passes without a word (UnInit of some drivers puts
// the saved values back without unlocking when Init changed nothing).
bool ClockGenerator::writable(const Register& reg, std::uint32_t value, std::uint32_t present) {
    const bool mode_register = reg.address == OPCCR.address || reg.address == SOPCCR.address;
    const std::uint16_t needed = mode_register ? prcr_mode : prcr_clock;
    if ((prcr_ & needed) != 0) return true;
    if (value != present)
        violations_.record(std::string(reg.name) + " := " + hex(value, 1) + " ignored: PRCR protects it (PRCR " +
                           hex(prcr_, 2) + ")");
    return false;
}

void ClockGenerator::write(const Register& reg, std::uint32_t value) {
    if (reg.address == PRCR.address) {
        if (value >> 8 == prcr_key)
            prcr_ = value & 0xFF;
        else
            violations_.record("PRCR := " + hex(value, 4) + " ignored: wrong write key");
        return;
    }
    const auto byte = static_cast<std::uint8_t>(value);
    switch (reg.address) {
        case SCKSCR.address:
            if (!writable(reg, value, sckscr_)) return;
            sckscr_ = byte;
            check_oscillator_in_use("SCKSCR := " + hex(value, 1));
            return;
        case SCKDIVCR.address:
            if (writable(reg, value, sckdivcr_)) sckdivcr_ = value & sckdivcr_fields;
            return;
        case HOCOCR.address:
            if (!writable(reg, value, hococr_)) return;
            if (hoco_running() && (byte & oscillator_stopped) == 0) return;
            hococr_ = byte;
            hoco_unstable_reads_ = timing_.hoco_stable_after_reads;
            check_oscillator_in_use("HOCOCR := " + hex(value, 1));
            return;
        case MOCOCR.address:
            if (!writable(reg, value, mococr_)) return;
            mococr_ = byte;
            check_oscillator_in_use("MOCOCR := " + hex(value, 1));
            return;
        case OPCCR.address:
            if (!writable(reg, value, opccr_)) return;
            opccr_ = byte & opccr_mode;
            opccr_busy_reads_ = timing_.mode_done_after_reads;
            return;
        case SOPCCR.address:
            if (!writable(reg, value, sopccr_)) return;
            sopccr_ = byte & sopccr_mode;
            sopccr_busy_reads_ = timing_.mode_done_after_reads;
            return;
        default: return;
    }
}

// The system clock must never run from a stopped or unsettled oscillator.
void ClockGenerator::check_oscillator_in_use(const std::string& change) {
    if (uses_hoco() && !hoco_running())
        violations_.record(change + ": the system clock runs from HOCO, which is stopped");
    else if (uses_hoco() && hoco_unstable_reads_ > 0)
        violations_.record(change + ": the system clock runs from HOCO before it is stable");
    if (sckscr_ == moco && !moco_running())
        violations_.record(change + ": the system clock runs from MOCO, which is stopped");
}

bool ClockGenerator::uses_hoco() const {
    return sckscr_ == hoco || (sckscr_ == pll && (pllccr_ & pll_from_hoco) != 0);
}

std::optional<std::uint32_t> ClockGenerator::hoco_hz() const {
    const auto ofs1 = ofs1_array_.bytes(traits_.ofs1_address, 4);
    const std::uint32_t word = std::uint32_t{ofs1[0]} | std::uint32_t{ofs1[1]} << 8;
    const std::uint32_t field = (word & ofs1_hoco_field) >> 9;
    if (field == 3) return std::nullopt;
    return 16'000'000 + field * 2'000'000;
}

ClockGenerator::Source ClockGenerator::system_source() const {
    const auto hoco_or_why = [this]() -> Source {
        if (const auto hz = hoco_hz()) return {*hz, {}};
        return {std::nullopt, "OFS1 gives no HOCO frequency"};
    };
    switch (sckscr_) {
        case hoco: return hoco_or_why();
        case moco: return {moco_hz, {}};
        case loco:
        case subclock: return {slow_source_hz, {}};
        case main_osc: return {main_osc_hz_, {}};
        case pll: {
            const Source input = (pllccr_ & pll_from_hoco) != 0 ? hoco_or_why() : Source{main_osc_hz_, {}};
            if (!input.hz) return input;
            std::uint64_t multiplier = ((pllccr_ >> 8) & 0x3Fu) + 1u;
            if (traits_.pll_multiplier_halved) multiplier >>= 1;
            return {*input.hz / ((pllccr_ & 0x3u) + 1u) * multiplier, {}};
        }
        default: return {std::nullopt, "SCKSCR selects no clock source (code " + std::to_string(sckscr_) + ")"};
    }
}

std::optional<std::uint64_t> ClockGenerator::flash_clock_hz() const {
    const Source source = system_source();
    if (!source.hz) return std::nullopt;
    return *source.hz >> ((sckdivcr_ >> 28) & 0x7);
}

std::vector<std::string> ClockGenerator::programming_faults() const {
    std::vector<std::string> faults;
    const Source source = system_source();
    if (!source.hz) {
        faults.push_back(source.why_none);
    } else if (const std::uint64_t hz = *flash_clock_hz(); hz < flash_clock_min || hz > traits_.flash_clock_max_hz) {
        faults.push_back("the flash clock of " + std::to_string(hz) + " Hz lies outside 4 to " +
                         std::to_string(traits_.flash_clock_max_hz / 1'000'000) + " MHz");
    }
    if (uses_hoco() && !hoco_running()) faults.push_back("HOCO is stopped");
    if (uses_hoco() && hoco_running() && hoco_unstable_reads_ > 0) faults.push_back("HOCO is not yet stable");
    if (sckscr_ == moco && !moco_running()) faults.push_back("MOCO is stopped");
    if (opccr_ != 0) faults.push_back("OPCCR " + hex(opccr_, 2) + " is not high-speed mode");
    if (sopccr_ != 0) faults.push_back("SOPCCR " + hex(sopccr_, 2) + " is sub-oscillator speed mode");
    if (opccr_busy_reads_ > 0 || sopccr_busy_reads_ > 0) faults.push_back("a mode transition is in progress");
    return faults;
}

}  // namespace orvel::chips::mr
