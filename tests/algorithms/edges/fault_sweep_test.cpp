// SPDX-License-Identifier: Apache-2.0
// Every fault-injection point of every operation row: each command of a
// call failing in each way its chip can fail (its error bit, an illegal
// state, an access error, never becoming ready) and the error states a chip
// may already hold. The call fails as the drivers' error checks say, nothing
// after the failing command takes effect, and the operation after a failed
// one reports no success it did not earn: on the sequencer chips, whose
// error locks them until a status clear the drivers never issue, it fails
// and changes nothing; on the low-power chips, whose error exit resets the
// controller, it does all its work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "edge_rig.hpp"

namespace {

namespace catalogue = orvel::catalogue;

using namespace orvel::testing;
namespace emu = orvel::emu;
namespace chips = orvel::chips;
using catalogue::Memory;

enum class Fault { erase_error, program_error, illegal_state, access_error, never_ready };

const char* name_of(Fault f) {
    switch (f) {
        case Fault::erase_error: return "erase error";
        case Fault::program_error: return "program error";
        case Fault::illegal_state: return "illegal state";
        case Fault::access_error: return "access error";
        case Fault::never_ready: return "never ready";
    }
    return "";
}

chips::FaultPlan plan_of(Fault f, std::uint32_t k) {
    switch (f) {
        case Fault::erase_error: return {.erase_error_at = k};
        case Fault::program_error: return {.program_error_at = k};
        case Fault::illegal_state: return {.illegal_state_at = k};
        case Fault::access_error: return {.access_error_at = k};
        case Fault::never_ready: return {.never_ready_at = k};
    }
    return {};
}

enum class Kind { erase, program, blank_check };

// One operation of an image, on bytes it prepares for it.
struct Row {
    const char* name;
    Kind kind;
    std::function<void(EdgeRig&)> prepare;
    std::function<emu::CallResult(EdgeRig&, std::uint64_t budget)> call;
};

// The commands a chip was asked for, where it keeps its log.
struct Command {
    bool carried_out;
    std::optional<std::uint32_t> chip_address;  // the first byte it works on
};

std::vector<Command> commands_of(const EdgeRig& rig) {
    std::vector<Command> found;
    if (rig.sequencer != nullptr) {
        // The erase and program commands of these rows are given chip addresses.
        for (const auto& c : rig.sequencer->commands()) found.push_back({c.carried_out, c.address});
    } else {
        for (const auto& o : rig.low_power->operations()) {
            std::optional<std::uint32_t> at;
            if (o.kind != chips::low_power::OperationKind::extra_area) {
                at = o.start >= chips::low_power::data_flash_pe_base ? chips::low_power::data_flash_base + (o.start - chips::low_power::data_flash_pe_base)
                                                              : o.start;
            }
            found.push_back({o.carried_out, at});
        }
    }
    return found;
}

void fill_erasable(EdgeRig& rig, std::uint8_t value) {
    for (const Memory& m : rig.memories()) {
        if (!is_config(m)) std::ranges::fill(rig.chip().flash(m.base, m.size), value);
    }
}

std::vector<Row> rows_of(const catalogue::Deliverable& d) {
    const catalogue::Region& region = *d.region;
    const bool config = catalogue::is_configuration_area(region);
    const bool blank_check_command = d.build.low_power != nullptr ||
                                     (d.build.high_performance != nullptr && !config && region.page_size == 0x40) ||
                                     (d.build.mid_range != nullptr &&
                                      d.build.mid_range->chips == catalogue::MidRangeChips::mardo_mekta_mivo_mirsa &&
                                      region.page_size == 0x40);
    // The sequencer drivers program what they are given: four units (of 128
    // bytes in code flash, 4 in data flash) cover every step of their loop,
    // one the configuration areas'. The low-power driver programs its whole
    // page whatever it is given.
    const std::uint32_t page = d.build.low_power != nullptr ? d.build.low_power->page_size
                               : config                     ? region.page_size
                               : region.page_size == 0x40   ? 16u
                                                            : 4 * 128u;
    std::vector<Row> rows;
    if (!config) {
        rows.push_back({"EraseSector", Kind::erase, [](EdgeRig& r) { fill_erasable(r, 0x00); },
                        [&region](EdgeRig& r, std::uint64_t budget) { return r->host().erase_sector(region.base, budget); }});
        rows.push_back({"EraseChip", Kind::erase, [](EdgeRig& r) { fill_erasable(r, 0x00); },
                        [](EdgeRig& r, std::uint64_t budget) { return r->host().erase_chip(budget); }});
    }
    // On the low-power configuration area, a unit that a command writes.
    const std::uint32_t first_page = d.build.low_power != nullptr && config ? region.base + 0x18 : region.base;
    rows.push_back({"ProgramPage", Kind::program,
                    [&region](EdgeRig& r) { std::ranges::fill(r.chip().flash(region.base, region.size), 0xFF); },
                    [first_page, page](EdgeRig& r, std::uint64_t budget) {
                        return r->host().program_page(first_page, random_bytes(page, first_page), budget);
                    }});
    if (blank_check_command && !config) {
        rows.push_back({"BlankCheck", Kind::blank_check,
                        [&region](EdgeRig& r) { std::ranges::fill(r.chip().flash(region.base, region.size), 0xFF); },
                        [&region, page](EdgeRig& r, std::uint64_t budget) {
                            return r->host().blank_check(region.base, page, 0xFF, budget);
                        }});
    }
    return rows;
}

std::vector<Fault> faults_of(const EdgeRig& rig, Kind kind) {
    std::vector<Fault> faults{Fault::illegal_state, Fault::never_ready};
    if (rig.sequencer != nullptr) faults.push_back(Fault::access_error);
    if (kind == Kind::erase) faults.push_back(Fault::erase_error);
    if (kind == Kind::program) faults.push_back(Fault::program_error);
    return faults;
}

// What a clean run of a row does: its commands, and the byte at each
// command's address before and after it.
struct CleanRun {
    std::vector<std::optional<std::uint32_t>> addresses;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
    std::uint64_t instructions = 0;
};

std::uint8_t byte_at(EdgeRig& rig, std::uint32_t address) { return rig.chip().flash(address, 1)[0]; }

class FaultSweep : public ::testing::TestWithParam<const catalogue::Deliverable*> {
protected:
    void SetUp() override { ASSERT_TRUE(returned(rig->init(main_oscillator_hz), 0)); }

    CleanRun clean_run(const Row& row) {
        reset_flash_controller(rig);
        row.prepare(rig);
        CleanRun run;
        std::vector<std::uint8_t> bytes_before;
        const emu::CallResult call = row.call(rig, emu::kDefaultBudget * 20);
        EXPECT_TRUE(returned(call, 0)) << "a clean " << row.name;
        run.instructions = call.instructions;
        for (const Command& c : commands_of(rig)) {
            run.addresses.push_back(c.chip_address);
            run.after.push_back(c.chip_address ? byte_at(rig, *c.chip_address) : 0);
        }
        row.prepare(rig);
        for (const auto& at : run.addresses) run.before.push_back(at ? byte_at(rig, *at) : 0);
        return run;
    }

    // Commands before the failing one took effect, from it on none did.
    void expect_effects_up_to(const CleanRun& run, std::size_t done) {
        for (std::size_t i = 0; i < run.addresses.size(); ++i) {
            if (!run.addresses[i]) continue;
            EXPECT_EQ(byte_at(rig, *run.addresses[i]), i < done ? run.after[i] : run.before[i])
                << "command " << i + 1 << " at 0x" << std::hex << *run.addresses[i];
        }
    }

    EdgeRig rig = make_edge_rig(*GetParam());
};

// The commands a fault is injected at: every one of a short call; of a long
// one (a page of single bytes, a chip-wide erase) the first and last four
// and eight spread between, so that the sweep stays a matter of seconds.
std::vector<std::uint32_t> injection_points(std::uint32_t n) {
    std::vector<std::uint32_t> points;
    const std::uint32_t stride = n <= 16 ? 1 : (n - 8 + 7) / 8;
    for (std::uint32_t k = 1; k <= n; ++k) {
        if (k <= 4 || k > n - 4 || (k - 4) % stride == 0) points.push_back(k);
    }
    return points;
}

// A call that fails ends with 1, or, when the chip never becomes ready, at
// the host's time-out.
::testing::AssertionResult failed(const emu::CallResult& call, bool by_time_out) {
    if (by_time_out) {
        if (call.error == emu::CallError::budget_exceeded) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "expected the time-out, got " << emu::to_string(call);
    }
    return returned(call, 1);
}

TEST_P(FaultSweep, EveryCommandFailingInEveryWayAndTheOperationAfterIt) {
    const std::vector<Row> rows = rows_of(*GetParam());
    std::vector<CleanRun> runs;
    for (const Row& row : rows) runs.push_back(clean_run(row));
    // Room for a call and well more, far less than a time-out: a chip that
    // never becomes ready ends the call in a moment.
    const auto budget_of = [&](std::size_t r) { return runs[r].instructions * 2 + 100'000; };

    // Row `r` again, on bytes prepared afresh, with no fault planned and
    // nothing cleared since the failure.
    const auto expect_next = [&](std::size_t r, bool hung) {
        SCOPED_TRACE(::testing::Message() << "then " << rows[r].name);
        rig.chip().set_fault_plan({});
        rows[r].prepare(rig);
        const std::size_t before = commands_of(rig).size();
        const emu::CallResult next = rows[r].call(rig, budget_of(r));
        const std::vector<Command> after = commands_of(rig);
        if (rig.low_power != nullptr && !hung) {
            ASSERT_TRUE(returned(next, 0)) << "the error exit reset the controller";
            expect_effects_up_to(runs[r], runs[r].addresses.size());
        } else {
            ASSERT_TRUE(failed(next, hung));
            for (std::size_t i = before; i < after.size(); ++i) EXPECT_FALSE(after[i].carried_out);
            expect_effects_up_to(runs[r], 0);
        }
    };

    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(rows[r].name);
        const CleanRun& run = runs[r];
        const auto n = static_cast<std::uint32_t>(run.addresses.size());
        ASSERT_GT(n, 0u);
        for (Fault fault : faults_of(rig, rows[r].kind)) {
            const std::vector<std::uint32_t> points = injection_points(n);
            for (std::uint32_t k : points) {
                SCOPED_TRACE(::testing::Message() << name_of(fault) << " at command " << k << " of " << n);
                reset_flash_controller(rig);
                rows[r].prepare(rig);
                rig.chip().set_fault_plan(plan_of(fault, k));
                const bool hangs = fault == Fault::never_ready;
                ASSERT_TRUE(failed(rows[r].call(rig, budget_of(r)), hangs));
                const std::vector<Command> issued = commands_of(rig);
                // The sequencer drivers test an illegal state once, after the
                // last unit: the units after it are ignored by the locked chip.
                const bool goes_on = rig.sequencer != nullptr && rows[r].kind == Kind::program &&
                                     (fault == Fault::illegal_state || fault == Fault::access_error);
                ASSERT_EQ(issued.size(), goes_on ? n : k);
                for (std::size_t i = k - 1; i < issued.size(); ++i) EXPECT_FALSE(issued[i].carried_out);
                expect_effects_up_to(run, k - 1);
                // After each way of failing, every operation of the image;
                // after the other commands it fails at, the same one.
                if (k == points.front()) {
                    for (std::size_t next = 0; next < rows.size(); ++next) expect_next(next, hangs);
                } else {
                    expect_next(r, hangs);
                }
            }
        }
    }
}

// An error state the chip holds before the call: every operation fails and
// changes nothing.
TEST_P(FaultSweep, AnErrorTheChipAlreadyHoldsFailsEveryOperation) {
    std::vector<std::function<void()>> presets;
    if (rig.sequencer != nullptr) {
        presets = {[this] { rig.sequencer->raise_illegal_state(); }, [this] { rig.sequencer->raise_access_error(); }};
    } else {
        presets = {[this] { rig.low_power->set_internal_fault(true); }};
    }
    for (const Row& row : rows_of(*GetParam())) {
        SCOPED_TRACE(row.name);
        const CleanRun run = clean_run(row);
        for (std::size_t p = 0; p < presets.size(); ++p) {
            SCOPED_TRACE(::testing::Message() << "preset " << p);
            reset_flash_controller(rig);
            row.prepare(rig);
            presets[p]();
            ASSERT_TRUE(returned(row.call(rig, run.instructions * 2 + 100'000), 1));
            for (const Command& c : commands_of(rig)) EXPECT_FALSE(c.carried_out);
            expect_effects_up_to(run, 0);
        }
    }
}

// One image of every build whose operations differ: each region of each
// chip group, the two erase walks of the dual builds.
INSTANTIATE_TEST_SUITE_P(OneImageEach, FaultSweep,
                         ::testing::Values(catalogue::find("Hadro_1M"), catalogue::find("Hadro_DATA_C2M_D"),
                                           catalogue::find("Hemli_DCONF"), catalogue::find("Hutsi_CCONF"),
                                           catalogue::find("Mardo_256K"), catalogue::find("Mekta_DATA"),
                                           catalogue::find("Mivo_CONF"), catalogue::find("Melko_DATA_C512K_D"),
                                           catalogue::find("Mulvo_CONF"), catalogue::find("Lorin_512K"),
                                           catalogue::find("Lorin_DATA"), catalogue::find("Lorin_CONF"),
                                           catalogue::find("Lesta_32K"), catalogue::find("Lesta_DATA"),
                                           catalogue::find("Lesta_CONF")),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
