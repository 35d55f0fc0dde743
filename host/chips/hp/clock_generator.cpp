#include "chips/hp/clock_generator.hpp"

#include <array>

#include "chips/hex.hpp"

namespace orvel::chips::hp {
namespace {

enum SourceCode : std::uint8_t { hoco = 0, moco = 1, main_osc = 3, subclock = 4, pll = 5 };

constexpr std::uint64_t moco_hz = 8'000'000;
constexpr std::uint64_t subclock_hz = 32'768;
constexpr std::uint64_t flash_clock_min = 4'000'000;
constexpr std::uint64_t flash_clock_max = 60'000'000;

// HOCO frequency by OFS1 bits 11:9; 0 = the field gives none.
constexpr std::array<std::uint32_t, 8> hoco_by_field{16'000'000, 18'000'000, 20'000'000, 0,
                                                     32'000'000, 0,          0,          48'000'000};

// A 4-bit divider field: 1 << f below 8, else 3 << (f - 8).
constexpr std::uint64_t divide(std::uint64_t hz, std::uint32_t field) {
    return field < 8 ? hz >> field : hz / (3u << (field - 8));
}

}  // namespace

ClockGenerator::ClockGenerator(const ClockRegisters& initial, std::uint32_t main_osc_hz, ClockTiming timing,
                               const FlashArray& code_config, ViolationLog& violations)
    : prcr_(initial.prcr & 0xFF),
      sckscr_(initial.sckscr),
      sckdivcr_(initial.sckdivcr),
      pllccr_(initial.pllccr),
      pllccr2_(initial.pllccr2),
      hococr_(initial.hococr),
      mococr_(initial.mococr),
      opccr_(initial.opccr),
      main_osc_hz_(main_osc_hz),
      timing_(timing),
      code_config_(code_config),
      violations_(violations) {}

std::uint32_t ClockGenerator::read(const Register& reg) {
    switch (reg.address) {
        case PRCR.address: return prcr_;
        case SCKSCR.address: return sckscr_;
        case SCKDIVCR.address: return sckdivcr_;
        case PLLCCR.address: return pllccr_;
        case PLLCCR2.address: return pllccr2_;
        case HOCOCR.address: return hococr_;
        case MOCOCR.address: return mococr_;
        case OSC_STABLE.address:
            if (!hoco_running()) return 0;
            if (hoco_unstable_reads_ > 0) {
                --hoco_unstable_reads_;
                return 0;
            }
            return hoco_stable;
        case OPCCR.address:
            if (opccr_busy_reads_ > 0) {
                --opccr_busy_reads_;
                return opccr_ | opccr_transition;
            }
            return opccr_;
        default: return 0;
    }
}

bool ClockGenerator::writable(const Register& reg, std::uint32_t value) {
    const std::uint16_t needed = reg.address == OPCCR.address ? prcr_mode : prcr_clock;
    if ((prcr_ & needed) != 0) return true;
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
    if (!writable(reg, value)) return;
    const auto byte = static_cast<std::uint8_t>(value);
    switch (reg.address) {
        case SCKSCR.address:
            sckscr_ = byte;
            check_oscillator_in_use("SCKSCR := " + hex(value, 1));
            break;
        case SCKDIVCR.address: sckdivcr_ = value; break;
        case HOCOCR.address:
            if (hoco_running() && (byte & oscillator_stopped) == 0) break;
            hococr_ = byte;
            hoco_unstable_reads_ = timing_.hoco_stable_after_reads;
            check_oscillator_in_use("HOCOCR := " + hex(value, 1));
            break;
        case MOCOCR.address:
            mococr_ = byte;
            check_oscillator_in_use("MOCOCR := " + hex(value, 1));
            break;
        case OPCCR.address:
            opccr_ = byte & opccr_mode;
            opccr_busy_reads_ = timing_.opccr_done_after_reads;
            break;
        default: break;
    }
}

// The system clock must never run from a stopped or unsettled oscillator.
void ClockGenerator::check_oscillator_in_use(const std::string& change) {
    const bool on_hoco = sckscr_ == hoco || (sckscr_ == pll && uses_hoco());
    if (on_hoco && !hoco_running())
        violations_.record(change + ": the system clock runs from HOCO, which is stopped");
    else if (on_hoco && hoco_unstable_reads_ > 0)
        violations_.record(change + ": the system clock runs from HOCO before it is stable");
    if (sckscr_ == moco && !moco_running())
        violations_.record(change + ": the system clock runs from MOCO, which is stopped");
}

bool ClockGenerator::uses_hoco() const { return sckscr_ == hoco || (sckscr_ == pll && (pllccr_ & 0x10) != 0); }

std::optional<std::uint32_t> ClockGenerator::hoco_hz() const {
    const auto ofs1 = code_config_.bytes(ofs1_address, 4);
    const std::uint32_t field = (ofs1[1] >> 1) & 0x7;  // bits 11:9 of the little-endian word
    if (hoco_by_field[field] == 0) return std::nullopt;
    return hoco_by_field[field];
}

ClockGenerator::Source ClockGenerator::system_source() const {
    const auto hoco_or_why = [this]() -> Source {
        if (const auto hz = hoco_hz()) return {*hz, {}};
        return {std::nullopt, "OFS1 gives no HOCO frequency"};
    };
    switch (sckscr_) {
        case hoco: return hoco_or_why();
        case moco: return {moco_hz, {}};
        case main_osc: return {main_osc_hz_, {}};
        case subclock: return {subclock_hz, {}};
        case pll: {
            const Source input = (pllccr_ & 0x10) != 0 ? hoco_or_why() : Source{main_osc_hz_, {}};
            if (!input.hz) return input;
            const std::uint64_t multiplied = *input.hz / ((pllccr_ & 0x3) + 1u) * (((pllccr_ >> 8) + 1u) >> 1);
            return {multiplied / ((pllccr2_ & 0xFu) + 1u), {}};
        }
        default: return {std::nullopt, "SCKSCR selects no clock source (code " + std::to_string(sckscr_) + ")"};
    }
}

std::optional<std::uint64_t> ClockGenerator::flash_clock_hz() const {
    const Source source = system_source();
    if (!source.hz) return std::nullopt;
    return divide(*source.hz, sckdivcr_ >> 28);
}

std::vector<std::string> ClockGenerator::programming_faults() const {
    std::vector<std::string> faults;
    const Source source = system_source();
    if (!source.hz) {
        faults.push_back(source.why_none);
    } else if (const std::uint64_t hz = divide(*source.hz, sckdivcr_ >> 28);
               hz < flash_clock_min || hz > flash_clock_max) {
        faults.push_back("the flash clock of " + std::to_string(hz) + " Hz lies outside 4 to 60 MHz");
    }
    if (uses_hoco() && !hoco_running()) faults.push_back("HOCO is stopped");
    if (uses_hoco() && hoco_running() && hoco_unstable_reads_ > 0) faults.push_back("HOCO is not yet stable");
    if (sckscr_ == moco && !moco_running()) faults.push_back("MOCO is stopped");
    if ((opccr_ & opccr_mode) != 0) faults.push_back("OPCCR " + hex(opccr_, 2) + " is not high-speed mode");
    if (opccr_busy_reads_ > 0) faults.push_back("an OPCCR mode transition is in progress");
    return faults;
}

}  // namespace orvel::chips::hp
