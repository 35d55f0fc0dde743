/*
 * Simulates the clock, divider and operating-mode registers that decide whether the flash may be
 * programmed. A write goes through the PRCR guard, changes the stored value and, for oscillator
 * and source changes, checks that the system clock still has a running source. Delays are counted
 * in register reads, not in time: a write loads a counter and polling the register runs it down.
 * The system clock is not stored; it is worked out from the source, the divider and OFS1 on each
 * request. Broken rules go to the violation log, while programming_faults() returns its findings
 * to the caller.
 */
#include "chips/lp/clock_generator.hpp"

#include <array>

#include "chips/hex.hpp"
#include "chips/lp/registers.hpp"

namespace orvel::chips::lp {
namespace {

// Codes as SCKSCR holds them; the enum is unscoped so they compare directly with the stored byte.
// Codes 2 and 4 give the same frequency.
enum SourceCode : std::uint8_t { hoco = 0, moco = 1, subclock = 2, main_osc = 3, subclock_2 = 4 };

constexpr std::uint64_t moco_hz = 8'000'000;
constexpr std::uint64_t subclock_hz = 32'768;
// Inclusive lower bound: a system clock of exactly 1 MHz still passes.
constexpr std::uint64_t writable_min_hz = 1'000'000;

// HOCO frequency by OFS1 bits 14:12; 0 = the field gives none.
constexpr std::array<std::uint32_t, 8> hoco_by_field{24'000'000, 0, 32'000'000, 0, 48'000'000, 64'000'000, 0, 0};

// Highest system clock at which the flash may be programmed, by OPCCR mode.
constexpr std::array<std::uint64_t, 4> writable_max_by_mode{48'000'000, 4'000'000, 2'000'000, 2'000'000};

// Takes bits 26:24 of SCKDIVCR, the exponent of a power-of-two divider: 0x03000000 gives 3, so
// divide by 8. Value 7 is treated by the callers as no divider.
constexpr std::uint32_t system_divider_field(std::uint32_t sckdivcr) { return (sckdivcr >> 24) & 0x7; }

}  // namespace

// The starting values are taken over without any check or log entry, even if they select a stopped
// oscillator. PRCR keeps its low byte only, since the key byte is never stored, and the two mode
// registers are cut to their mode bits so that later comparisons and table lookups see the bare
// mode.
ClockGenerator::ClockGenerator(const ClockRegisters& initial, std::uint32_t main_osc_hz, std::uint32_t ofs1,
                               ClockTiming timing, ViolationLog& violations)
    : prcr_(initial.prcr & 0xFF),
      sckscr_(initial.sckscr),
      sckdivcr_(initial.sckdivcr),
      hococr_(initial.hococr),
      mococr_(initial.mococr),
      opccr_(initial.opccr & opccr_mode),
      sopccr_(initial.sopccr & sopccr_mode),
      main_osc_hz_(main_osc_hz),
      timing_(timing),
      ofs1_(ofs1),
      violations_(violations) {}

// Reading has side effects: polling is what ends a simulated delay, so use registers() to look at
// the state without moving it on.
std::uint32_t ClockGenerator::read(const Register& reg) {
    // Uses up one pending read. With a count of 2, two reads report busy and the third reports
    // done.
    const auto busy = [](std::uint32_t& reads) {
        if (reads == 0) return false;
        --reads;
        return true;
    };
    switch (reg.address) {
        case PRCR.address: return prcr_;
        case SCKSCR.address: return sckscr_;
        case SCKDIVCR.address: return sckdivcr_;
        case HOCOCR.address: return hococr_;
        case MOCOCR.address: return mococr_;
        case OSC_STABLE.address:
            // The running test comes first, so polling a stopped HOCO returns 0 without using up
            // the settling count.
            if (!hoco_running() || busy(hoco_unstable_reads_)) return 0;
            return hoco_stable;
        case OPCCR.address: return busy(opccr_busy_reads_) ? opccr_ | mode_transition : opccr_;
        case SOPCCR.address: return busy(sopccr_busy_reads_) ? sopccr_ | mode_transition : sopccr_;
        default: return 0;
    }
}

// Gives the stored values without the transition bit and without touching the read counters.
ClockRegisters ClockGenerator::registers() const {
    return {prcr_, sckscr_, sckdivcr_, hococr_, mococr_, opccr_, sopccr_};
}

// A protected write is ignored; it is a fault of the caller only when it
// would have changed the register.
bool ClockGenerator::writable(const Register& reg, std::uint32_t value, std::uint32_t present) {
    // The mode registers and the clock registers hang on different PRCR bits, so unlocking one
    // group leaves the other locked.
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
        // The upper byte must equal the key and the low byte becomes the new PRCR. The whole
        // shifted value is compared, so stray bits above bit 15 also make the key wrong.
        if (value >> 8 == prcr_key)
            prcr_ = value & 0xFF;
        else
            violations_.record("PRCR := " + hex(value, 4) + " ignored: wrong write key");
        return;
    }
    const auto byte = static_cast<std::uint8_t>(value);
    switch (reg.address) {
        case SCKSCR.address:
            // The guard comes before the store, and the store before the check, because the check
            // judges the new register state. A reported change still stays in force.
            if (!writable(reg, byte, sckscr_)) return;
            sckscr_ = byte;
            check_oscillator_in_use("SCKSCR := " + hex(byte, 1));
            return;
        case SCKDIVCR.address:
            // SCKDIVCR is the one register here compared and stored in all 32 bits; the others use
            // the low byte.
            if (writable(reg, value, sckdivcr_)) sckdivcr_ = value;
            return;
        case HOCOCR.address:
            if (!writable(reg, byte, hococr_)) return;
            // Starting a HOCO that already runs leaves the register and the settling count alone;
            // without this a repeated start would make a stable oscillator unstable again.
            if (hoco_running() && (byte & oscillator_stopped) == 0) return;
            hococr_ = byte;
            hoco_unstable_reads_ = timing_.hoco_stable_after_reads;
            check_oscillator_in_use("HOCOCR := " + hex(byte, 1));
            return;
        case MOCOCR.address:
            if (!writable(reg, byte, mococr_)) return;
            mococr_ = byte;
            check_oscillator_in_use("MOCOCR := " + hex(byte, 1));
            return;
        case OPCCR.address:
            // Compared after masking, so bits outside the mode field do not count as a change. An
            // unlocked write starts a new transition even when the mode stays the same.
            if (!writable(reg, byte & opccr_mode, opccr_)) return;
            opccr_ = byte & opccr_mode;
            opccr_busy_reads_ = timing_.opccr_done_after_reads;
            return;
        case SOPCCR.address:
            if (!writable(reg, byte & sopccr_mode, sopccr_)) return;
            sopccr_ = byte & sopccr_mode;
            sopccr_busy_reads_ = timing_.sopccr_done_after_reads;
            return;
        default: return;
    }
}

// The system clock must never run from a stopped or unsettled oscillator.
void ClockGenerator::check_oscillator_in_use(const std::string& change) {
    // The stopped case is tested first because the write that stops HOCO also reloads the settling
    // count, which would otherwise be reported as an unsettled clock. MOCO has no settling time
    // here, and the other sources are not checked.
    if (sckscr_ == hoco && !hoco_running())
        violations_.record(change + ": the system clock runs from HOCO, which is stopped");
    else if (sckscr_ == hoco && hoco_unstable_reads_ > 0)
        violations_.record(change + ": the system clock runs from HOCO before it is stable");
    if (sckscr_ == moco && !moco_running())
        violations_.record(change + ": the system clock runs from MOCO, which is stopped");
}

// Returns either a frequency or the reason there is none, so that programming_faults() can pass
// the text on. Whether the source is running is not considered here.
ClockGenerator::Source ClockGenerator::system_source() const {
    switch (sckscr_) {
        case hoco: {
            // For example, OFS1 bits 14:12 of 2 give 32 MHz, while an OFS1 of all ones gives field
            // 7 and no frequency.
            const std::uint32_t field = (ofs1_ >> 12) & 0x7;
            if (hoco_by_field[field] == 0)
                return {std::nullopt, "OFS1 gives no HOCO frequency (field " + std::to_string(field) + ")"};
            return {hoco_by_field[field], {}};
        }
        case moco: return {moco_hz, {}};
        case subclock:
        case subclock_2: return {subclock_hz, {}};
        case main_osc: return {main_osc_hz_, {}};
        default: return {std::nullopt, "SCKSCR selects no clock source (code " + std::to_string(sckscr_) + ")"};
    }
}

std::optional<std::uint64_t> ClockGenerator::system_clock_hz() const {
    const Source source = system_source();
    const std::uint32_t field = system_divider_field(sckdivcr_);
    if (!source.hz || field == 7) return std::nullopt;
    // The divider is applied as a shift: 48 MHz with field 3 gives 6 MHz.
    return *source.hz >> field;
}

// The clock checks form one chain, since each needs the one before it to have passed, and add at
// most one line. The state checks after it are independent, so several faults can be returned
// together. An empty list means that none was found.
std::vector<std::string> ClockGenerator::programming_faults() const {
    std::vector<std::string> faults;
    const Source source = system_source();
    if (!source.hz) {
        faults.push_back(source.why_none);
    } else if (system_divider_field(sckdivcr_) == 7) {
        // Both cases in which system_clock_hz() returns nothing are handled by this point, which
        // is what allows the next branch to dereference its result unchecked.
        faults.push_back("SCKDIVCR " + hex(sckdivcr_) + " selects no system clock divider");
    } else if (const std::uint64_t hz = *system_clock_hz(); hz < writable_min_hz) {
        faults.push_back("the system clock of " + std::to_string(hz) + " Hz lies below 1 MHz");
    } else if (hz > writable_max_by_mode[opccr_]) {
        // The limit itself is allowed. In mode 1, 24 MHz divided by 8 is 3 MHz and passes, while
        // divided by 4 it is 6 MHz and exceeds the 4 MHz limit.
        faults.push_back("the system clock of " + std::to_string(hz) + " Hz exceeds the " +
                         std::to_string(writable_max_by_mode[opccr_]) + " Hz of operating mode " +
                         std::to_string(opccr_));
    }
    if ((sopccr_ & sopccr_mode) != 0) faults.push_back("SOPCCR selects the mode in which the flash cannot be written");
    if (sckscr_ == hoco && !hoco_running()) faults.push_back("HOCO is stopped");
    if (sckscr_ == hoco && hoco_running() && hoco_unstable_reads_ > 0) faults.push_back("HOCO is not yet stable");
    if (sckscr_ == moco && !moco_running()) faults.push_back("MOCO is stopped");
    if (opccr_busy_reads_ > 0) faults.push_back("an OPCCR mode transition is in progress");
    if (sopccr_busy_reads_ > 0) faults.push_back("an SOPCCR mode transition is in progress");
    return faults;
}

}  // namespace orvel::chips::lp
