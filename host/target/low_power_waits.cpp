// SPDX-License-Identifier: Apache-2.0
#include "target/low_power_waits.hpp"

#include <memory>
#include <optional>

#include "chips/for_deliverable.hpp"
#include "chips/low_power/low_power_chip.hpp"
#include "chips/low_power/registers.hpp"
#include "target/rig.hpp"

namespace orvel::target {
namespace {

namespace low_power = chips::low_power;
using chips::AccessKind;
using chips::RegisterAccess;

bool is_write(const RegisterAccess& access, const chips::Register& reg) {
    return access.kind == AccessKind::write && access.address == reg.address;
}

bool is_write(const RegisterAccess& access, const chips::Register& reg, std::uint32_t value) {
    return is_write(access, reg) && access.value == value;
}

// The wait that starts at accesses[i], if one does; then it ends at the next access.
std::optional<LowPowerWaitKind> wait_after(std::span<const RegisterAccess> accesses, std::size_t i) {
    const RegisterAccess& a = accesses[i];
    // The key goes in bits 8 and up and the mode below it, so only a write of the whole word with
    // this mode counts; no earlier access is looked at.
    if (is_write(a, low_power::PE_MODE, std::uint32_t{low_power::pe_mode_key} << 8 | low_power::data_pe_mode))
        return LowPowerWaitKind::data_flash_entry;
    // A sequence is recognised at its third write, so two accesses must precede it; the test on i
    // also keeps i - 1 and i - 2 inside the span.
    if (i < 2 || !is_write(a, low_power::FPMCR)) return std::nullopt;
    // The last write of an FPMCR sequence: value, complement, value.
    if (!is_write(accesses[i - 1], low_power::FPMCR, static_cast<std::uint8_t>(~a.value)) ||
        !is_write(accesses[i - 2], low_power::FPMCR, a.value))
        return std::nullopt;
    // For a last value of 0x12 the writes must have been 0x12, 0xED, 0x12: the cast keeps only the
    // low byte of the complement. Any value but fpmcr_read counts as a P/E mode.
    return a.value == low_power::fpmcr_read ? LowPowerWaitKind::read_mode : LowPowerWaitKind::pe_mode;
}

// Each access has an earliest and a latest time. The upper bound runs from the earliest start to
// the latest end: a start within 10 to 12 and an end within 20 to 23 give at most 13.
LowPowerWait measured(LowPowerWaitKind kind, const RegisterAccess& first, const RegisterAccess& then) {
    return {kind, chips::time_between(first, then), then.latest - first.earliest};
}

// The defaults leave MOCO running and HOCO stopped, so a setting names only what differs from
// that.
low_power::ClockRegisters registers(std::uint8_t sckscr, std::uint8_t opccr = 0, std::uint8_t mococr = 0,
                             std::uint8_t hococr = 1) {
    low_power::ClockRegisters clock;
    clock.sckscr = sckscr;
    clock.opccr = opccr;
    clock.mococr = mococr;
    clock.hococr = hococr;
    return clock;
}

// Bits 12 to 14 are cleared and take the field, so it must be 0 to 7: 4 gives 0xFFFFCFFF, 5 gives
// 0xFFFFDFFF.
constexpr std::uint32_t ofs1_hoco(std::uint32_t field) { return 0xFFFF8FFFu | field << 12; }
constexpr std::uint32_t ofs1_erased = 0xFFFFFFFF;  // HOCO field 7: a change selects MOCO

constexpr std::uint64_t session_budget = 1'000'000;

}  // namespace

double asked_microseconds(LowPowerWaitKind kind) {
    switch (kind) {
        case LowPowerWaitKind::moco_start_up: return 1;
        case LowPowerWaitKind::read_mode: return 15;
        case LowPowerWaitKind::pe_mode: return 2;
        case LowPowerWaitKind::data_flash_entry: return 1;
    }
    return 0;
}

// The at_most_thrice entries spell a wait as the call's name, a colon and this text, so a label
// changed here must change there too.
std::string_view describe(LowPowerWaitKind kind) {
    switch (kind) {
        case LowPowerWaitKind::moco_start_up: return "MOCO start-up";
        case LowPowerWaitKind::read_mode: return "read mode";
        case LowPowerWaitKind::pe_mode: return "P/E mode";
        case LowPowerWaitKind::data_flash_entry: return "data flash entry";
    }
    return "wait";
}

std::vector<LowPowerWait> find_low_power_waits(std::span<const RegisterAccess> accesses) {
    std::vector<LowPowerWait> found;
    // Index of the MOCOCR write that started MOCO. Other accesses may come before the switch, so
    // this wait, unlike the others, must be remembered across iterations.
    std::optional<std::size_t> moco_started;
    for (std::size_t i = 0; i < accesses.size(); ++i) {
        const RegisterAccess& a = accesses[i];
        // MOCO's start-up lasts from its start to the switch onto it.
        if (is_write(a, low_power::MOCOCR)) moco_started = (a.value & chips::oscillator_stopped) == 0 ? std::optional(i) : std::nullopt;
        // A switch to MOCO without a recorded start adds nothing, and the reset keeps a repeated
        // switch from being counted twice.
        if (moco_started && is_write(a, low_power::SCKSCR, chips::Oscillators::moco)) {
            found.push_back(measured(LowPowerWaitKind::moco_start_up, accesses[*moco_started], a));
            moco_started.reset();
        }
        // A wait needs a following access to end it, so the last access of a trace starts none.
        if (i + 1 < accesses.size())
            if (const auto kind = wait_after(accesses, i)) found.push_back(measured(*kind, a, accesses[i + 1]));
    }
    return found;
}

const std::vector<LowPowerClockSetting>& low_power_clock_settings() {
    static const std::vector<LowPowerClockSetting> settings{
        {"SubClock", "slowest: 32 kHz sub-clock, mode 3, MOCO stopped", registers(2, 3, 1), ofs1_erased, default_main_oscillator_hz,
         default_main_oscillator_hz, {}},
        {"OneMegahertz", "slowest kept: 1 MHz main osc., mode 1", registers(3, 1), ofs1_erased, 1'000'000, 1'000'000, {}},
        {"Reset", "reset: MOCO 8 MHz", low_power::ClockRegisters{}, ofs1_erased, default_main_oscillator_hz, default_main_oscillator_hz,
         {"Init: read mode", "Verify: read mode", "UnInit: read mode"}},
        {"UnknownClock", "unknown: 24 MHz main osc., clk 0, MOCO stopped", registers(3, 0, 1), ofs1_erased, default_main_oscillator_hz, 0,
         {}},
        {"Hoco48", "fastest kept: HOCO 48 MHz", registers(0, 0, 0, 0), ofs1_hoco(4), default_main_oscillator_hz,
         default_main_oscillator_hz, {"*"}},
        {"MainOscillator64", "fastest: 64 MHz main osc., MOCO stopped", registers(3, 0, 1), ofs1_erased, 64'000'000, 64'000'000,
         {"Init: MOCO start-up", "UnInit: read mode"}},
        {"Hoco64", "fastest: HOCO 64 MHz, halved by Init", registers(0, 0, 0, 0), ofs1_hoco(5), default_main_oscillator_hz,
         default_main_oscillator_hz, {"UnInit: read mode"}},
    };
    return settings;
}

MeasuredSession measure_low_power_session(const catalogue::Deliverable& deliverable,
                                          const std::filesystem::path& flash_dir,
                                          const LowPowerClockSetting& setting) {
    low_power::LpChipConfig config = chips::lp_chip_config(*deliverable.build.low_power);
    config.clock = setting.clock;
    config.ofs1 = setting.ofs1;
    config.main_osc_hz = setting.main_osc_hz;
    auto chip = std::make_unique<low_power::LpChip>(config);
    // Taken before the move: ownership passes to the rig but the chip stays where it is, so the
    // reference holds as long as the rig keeps it.
    low_power::LpChip& model = *chip;
    Rig rig(deliverable, flash_dir, std::move(chip));
    // Every call of the session takes a few thousand instructions: a driver
    // that never leaves a poll ends in a moment, its trace small.
    rig.budgets.program = rig.budgets.erase = rig.budgets.chip_erase = session_budget;

    MeasuredSession session;
    const std::vector<std::uint8_t> erased(4, 0xFF);
    // The rig's call has already run when the body starts, since it is an argument. Waits are
    // found before the trace is cleared, and clearing keeps one from spanning two calls.
    const auto call = [&](const char* name, emu::CallResult result) {
        const auto accesses = model.trace().accesses();
        session.calls.push_back({name, std::move(result), find_low_power_waits(accesses)});
        model.trace().clear();
    };
    call("Init", rig.init(setting.clk));
    call("BlankCheck (code flash)", rig.blank_check(low_power::code_block, low_power::code_block));
    call("BlankCheck (data flash)", rig.blank_check(low_power::data_flash_base, low_power::data_block));
    call("Verify", rig.verify(low_power::data_flash_base, erased));
    call("UnInit", rig.uninit());
    session.violations = model.violations();
    return session;
}

}  // namespace orvel::target
