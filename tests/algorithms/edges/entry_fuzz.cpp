// SPDX-License-Identifier: Apache-2.0
#include "entry_fuzz.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>

#include "chips/high_performance/registers.hpp"
#include "chips/mid_range/registers.hpp"
#include "edge_rig.hpp"
#include "entry_points.hpp"
#include "frame/FlashOS.hpp"
#include "image/hex.hpp"

namespace orvel::testing {
namespace {

using catalogue::Memory;

struct Call {
    explicit Call(Entry called) : entry(called) {}
    Entry entry;
    std::uint32_t adr = 0;
    std::uint32_t sz = 0;
    std::uint32_t clk = 0;
    std::uint32_t fnc = FNC_PROGRAM;
    std::uint32_t misalignment = 0;  // of buf from a 16-byte boundary
    std::vector<std::uint8_t> data;  // buf of ProgramPage and Verify
};

// Findings give figures in lower-case hex, as short as they go.
constexpr HexLetters lower = HexLetters::lower;

std::string describe(const Call& c) {
    std::string text = name_of(c.entry);
    switch (c.entry) {
        case Entry::init: return text + "(" + hex(c.adr, 1, lower) + ", " + std::to_string(c.clk) + ", " + std::to_string(c.fnc) + ")";
        case Entry::uninit: return text + "(" + std::to_string(c.fnc) + ")";
        case Entry::erase_chip: return text + "()";
        case Entry::erase_sector: return text + "(" + hex(c.adr, 1, lower) + ")";
        case Entry::program_page:
        case Entry::verify:
            return text + "(" + hex(c.adr, 1, lower) + ", " + hex(c.sz, 1, lower) + ", buf" +
                   (c.misalignment != 0 ? " + " + std::to_string(c.misalignment) : "") + ")";
        case Entry::blank_check: return text + "(" + hex(c.adr, 1, lower) + ", " + hex(c.sz, 1, lower) + ", 0xff)";
    }
    return text;
}

// Bytes a call writes into flash when it does all its work.
struct Write {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

enum class Outcome {
    exact,    // the result and the writes, exactly
    refused,  // the failure value, before any register is written
    failure,  // the failure value; each byte of the writes done or not
    either,   // exact, or a failure as above
};

struct Expectation {
    Outcome outcome = Outcome::exact;
    std::uint32_t result = 0;   // of exact
    std::uint32_t failure = 1;  // the failure value
    std::vector<Write> writes;
    bool chip_may_refuse = false;  // the chip may log a refused request
    bool out_of_session = false;   // and the clock figures of a chip no Init set up
    bool may_time_out = false;     // a chip that never becomes ready
    std::optional<std::size_t> opaque;  // a memory whose new contents are taken as they come
    bool reads_first = false;      // refused having read registers (the low-power Init saves them first)
    std::uint32_t padded = 0;      // ProgramPage: the bytes of buf it may pad up to
};

// Where a memory sits in its map: data flash first, the configuration
// areas, code flash last.
enum class Role { data, config, code };

// Instructions that any call of these images takes far fewer of, unless it
// waits for what never comes.
constexpr std::uint64_t out_of_contract_budget = 1'000'000;

constexpr std::uint32_t verify_failure(std::uint32_t adr, std::uint32_t sz) { return adr + sz != 1 ? 1 : 0; }

// The registers UnInit puts back, by name.
using RegisterValues = std::vector<std::pair<std::string, std::uint32_t>>;

class Fuzzer {
public:
    Fuzzer(const catalogue::Deliverable& deliverable, const FuzzSettings& settings)
        : deliverable_(deliverable),
          settings_(settings),
          random_(settings.seed),
          // Half the runs on a chip too fast to program at, so that Init
          // changes the clock and UnInit has it to put back; OFS1, which
          // gives the clock Init changes to, is then kept as it is.
          main_oscillator_(random_() % 2 == 0 ? chips::too_fast_main_oscillator_hz : main_oscillator_hz),
          rig_(make_edge_rig(deliverable, {},
                             main_oscillator_ == main_oscillator_hz ? chips::ClockStart::power_on
                                                                    : chips::ClockStart::too_fast_to_program)),
          map_(rig_.memories()),
          record_(rig_->record()),
          budgets_(target::record_budgets(record_)) {
        for (const Memory& m : map_) {
            const auto bytes = rig_.chip().flash(m.base, m.size);
            shadow_.emplace_back(bytes.begin(), bytes.end());
            blocks_.push_back(sector_starts(m));
        }
        std::uint32_t largest_page = record_.szPage;
        for (std::size_t i = 0; i < map_.count; ++i) largest_page = std::max(largest_page, page_of(i));
        buffer_room_ = 2 * largest_page + 256;
        buffer_ = rig_->host().allocate_buffer(buffer_room_ + 16);
        registers_before_init_ = registers();
    }

    FuzzReport run() {
        for (std::uint32_t n = 0; n < settings_.calls; ++n) {
            call_number_ = n + 1;
            step();
        }
        check_whole_flash();
        report_.calls = settings_.calls;
        return report_;
    }

private:
    // One call with its faults, made and checked.
    void step() {
        if (locked() && chance(0.5)) reset();
        const Call call = next_call();
        const bool is_operation = call.entry != Entry::init && call.entry != Entry::uninit;
        bool never_ready = false;
        if (is_operation && open_ && chance(0.04)) never_ready = plan_fault();
        if (is_operation && chance(0.01)) preset_error();
        const bool was_locked = locked();
        const bool faulty = fault_planned_ || preset_;
        const Expectation expected = expect(call, was_locked, faulty, never_ready);
        switch (expected.outcome) {
            case Outcome::exact: ++report_.exact; break;
            case Outcome::refused: ++report_.refused; break;
            case Outcome::failure: ++report_.failing; break;
            case Outcome::either: ++report_.either; break;
        }
        // Out of contract a call may wait for what never comes, which a host
        // ends at a time-out: a shorter one keeps the run fast.
        const bool in_contract = (session_ok_ || !is_operation) && !was_locked && !faulty;
        make_and_check(call, expected, was_locked, in_contract ? budget_for(call) : emu::Budget(out_of_contract_budget));
        if (fault_planned_) {
            rig_.chip().set_fault_plan({});
            fault_planned_ = false;
        }
        if (call.entry == Entry::init) {
            open_ = true;
            ever_initialised_ = true;
        }
        if (call.entry == Entry::uninit) {
            open_ = false;
            session_ok_ = false;
        }
    }

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    std::uint32_t below(std::uint64_t n) { return static_cast<std::uint32_t>(std::uniform_int_distribution<std::uint64_t>(0, n - 1)(random_)); }

    const Memory& memory(std::size_t i) const { return map_.memories[i]; }
    Role role_of(std::size_t i) const { return i == 0 ? Role::data : is_config(memory(i)) ? Role::config : Role::code; }
    std::optional<std::size_t> memory_holding(std::uint32_t adr, std::uint32_t sz) const {
        for (std::size_t i = 0; i < map_.count; ++i) {
            if (memory(i).holds(adr, sz)) return i;
        }
        return std::nullopt;
    }
    const catalogue::low_power_build* low_power() const { return deliverable_.build.low_power; }

    // The bytes one command programs.
    std::uint32_t unit_of(std::size_t i) const {
        if (low_power() != nullptr) return role_of(i) == Role::data ? 1 : 4;
        switch (role_of(i)) {
            case Role::data: return chips::sequencer::data_flash_unit;
            case Role::config: return chips::sequencer::config_unit;
            case Role::code: return chips::sequencer::code_flash_unit;
        }
        return 1;
    }
    // Where a unit may start: on its own boundary, except that the
    // high-performance chips take a configuration unit on any 8-byte one.
    std::uint32_t alignment_of(std::size_t i) const {
        const bool hp_config = deliverable_.build.high_performance != nullptr && role_of(i) == Role::config;
        return hp_config ? chips::high_performance::config_unit_alignment : unit_of(i);
    }
    // What ProgramPage programs at most: the low-power driver always its
    // build's page; the sequencer drivers what they are given, a record's
    // page here.
    std::uint32_t page_of(std::size_t i) const {
        if (low_power() != nullptr) return low_power()->page_size;
        return std::max(memory(i).layout->page_size, unit_of(i));
    }

    std::uint8_t& shadow_at(std::size_t i, std::uint32_t address) { return shadow_[i][address - memory(i).base]; }
    bool shadow_erased(std::size_t i, std::uint32_t address, std::uint32_t length) const {
        const auto& bytes = shadow_[i];
        const auto from = bytes.begin() + (address - memory(i).base);
        return std::all_of(from, from + length, [](std::uint8_t b) { return b == catalogue::erased_value; });
    }
    // The block (a sector of the memory's layout) holding an address.
    std::uint32_t block_holding(std::size_t i, std::uint32_t address) const {
        const auto& starts = blocks_[i];
        return *(std::upper_bound(starts.begin(), starts.end(), address) - 1);
    }
    bool is_block_start(std::size_t i, std::uint32_t address) const {
        return std::binary_search(blocks_[i].begin(), blocks_[i].end(), address);
    }

    // The flash controller shows an error that keeps commands from taking effect.
    bool locked() {
        if (rig_.sequencer != nullptr) {
            const chips::Register& status = rig_.sequencer->sequencer_registers().access_status;
            return (rig_.chip().read(status.address, 1) & chips::sequencer::command_lock) != 0;
        }
        return rig_.chip().read(chips::low_power::ERROR_STATUS.address, 2) != 0;
    }

    void reset() {
        reset_flash_controller(rig_);
        preset_ = false;
    }

    // A fault of the chip at one of the call's first commands; whether the
    // chip then never becomes ready.
    bool plan_fault() {
        const std::uint32_t k = 1 + below(3);
        chips::FaultPlan plan;
        switch (below(rig_.sequencer != nullptr ? 5 : 4)) {
            case 0: plan.erase_error_at = k; break;
            case 1: plan.program_error_at = k; break;
            case 2: plan.illegal_state_at = k; break;
            case 3: plan.never_ready_at = k; break;
            default: plan.access_error_at = k; break;
        }
        rig_.chip().set_fault_plan(plan);
        fault_planned_ = true;
        return plan.never_ready_at.has_value();
    }

    // An error the chip holds before the call, until the next reset.
    void preset_error() {
        if (rig_.sequencer != nullptr) {
            if (chance(0.5))
                rig_.sequencer->raise_illegal_state();
            else
                rig_.sequencer->raise_access_error();
        } else {
            rig_.low_power->set_internal_fault(true);
        }
        preset_ = true;
    }

    // ---- the calls ----

    Call next_call() {
        if (!open_) {
            if (!ever_initialised_ || chance(0.7)) return init_call();
            return operation();
        }
        if (chance(0.03)) {
            Call c(Entry::uninit);
            c.fnc = 1 + below(3);
            return c;
        }
        if (chance(0.005)) return init_call();
        return operation();
    }

    // (See FuzzSettings::open_cases.)
    Call init_call() {
        const std::uint16_t mode = rig_.sequencer != nullptr ? rig_.sequencer->pe_mode() : rig_.low_power->pe_mode();
        if (mode != chips::read_mode && !settings_.open_cases && rig_->host().image().entries.verify) {
            Call c(Entry::verify);
            c.adr = memory(0).base;
            return c;
        }
        return any_init_call();
    }

    Call any_init_call() {
        Call c(Entry::init);
        c.adr = record_.DevAdr;
        c.clk = chance(0.5) ? 0 : main_oscillator_;
        c.fnc = 1 + below(3);
        if (chance(0.05)) c.adr = memory(below(map_.count)).base;
        if (chance(0.1)) c.adr = outside_address(below(static_cast<std::uint32_t>(map_.count)), 1, 1);
        return c;
    }

    Call operation() {
        const auto& entries = rig_->host().image().entries;
        for (;;) {
            const std::uint32_t roll = below(100);
            if (roll < 2 && entries.erase_chip) return Call(Entry::erase_chip);
            if (roll >= 2 && roll < 20) return erase_call(below(static_cast<std::uint32_t>(map_.count)));
            if (roll >= 20 && roll < 56) return program_call();
            if (roll >= 56 && roll < 78 && entries.verify) return read_call(Entry::verify);
            if (roll >= 78 && entries.blank_check) return read_call(Entry::blank_check);
        }
    }

    // An address near a memory's ends, at a class boundary, or anywhere.
    std::uint32_t outside_address(std::uint32_t i, std::uint32_t sz, std::uint32_t unit) {
        const Memory& m = memory(i);
        const auto end = static_cast<std::uint32_t>(m.end());
        switch (below(10)) {
            case 0: return m.base - unit;
            case 1: return m.base - 1;
            case 2: return end - sz + unit;
            case 3: return end;
            case 4: return end + unit * below(4);
            case 5: return static_cast<std::uint32_t>(random_());
            case 6: return 0xFFFFFFFF - below(16);
            case 7: return m.base + 0x10000000;
            case 8: return m.base ^ 0x00100000;
            default: return end - sz;
        }
    }

    std::uint32_t size_for(std::uint32_t page, std::uint32_t unit) {
        switch (below(10)) {
            case 0: return 0;
            case 1:
            case 2: return 1 + below(8);
            case 3: return unit;
            case 4:
            case 5: return page;
            case 6:
            case 7:
            case 8: return 1 + below(page);
            default: return page + 1 + below(page);
        }
    }

    std::vector<std::uint8_t> data_of(std::uint32_t sz) {
        std::vector<std::uint8_t> data(sz);
        const bool erased_run = chance(0.1);
        for (auto& b : data) b = erased_run ? catalogue::erased_value : static_cast<std::uint8_t>(random_());
        return data;
    }

    Call erase_call(std::uint32_t i) {
        const Memory& m = memory(i);
        Call c(Entry::erase_sector);
        const std::uint32_t roll = below(100);
        if (roll < 75) {
            c.adr = blocks_[i][below(blocks_[i].size())];
        } else if (roll < 85) {
            c.adr = m.base + below(m.size);
        } else {
            c.adr = outside_address(i, 1, unit_of(i));
        }
        // (OFS1 in a block of code flash: Mulvo, Mosna and the low-power chips.)
        if (const auto ofs1 = kept_ofs1(); ofs1 && m.holds(c.adr, 1) && m.holds(*ofs1, 1) &&
                                           block_holding(i, c.adr) == block_holding(i, *ofs1)) {
            c.adr = outside_address(i, 1, unit_of(i));
        }
        return c;
    }

    Call program_call() {
        const std::uint32_t i = below(static_cast<std::uint32_t>(map_.count));
        const Memory& m = memory(i);
        const std::uint32_t unit = unit_of(i);
        const std::uint32_t page = page_of(i);
        Call c(Entry::program_page);
        c.sz = size_for(page, unit);
        if (low_power() != nullptr && c.sz > page && chance(0.7)) c.sz = 1 + below(page);
        const std::uint32_t roll = below(100);
        if (roll < 50) {
            c.adr = m.base + below(std::max<std::uint32_t>(m.size / page, 1)) * page;
        } else if (roll < 80) {
            c.adr = m.base + below(m.size / unit) * unit;
        } else if (roll < 88) {
            c.adr = m.base + below(m.size);
        } else {
            c.adr = outside_address(i, c.sz, unit);
        }
        // Mostly onto erased bytes, as hosts program: else erase first.
        const std::uint32_t length = low_power() != nullptr ? page : (c.sz + unit - 1) / unit * unit;
        if (role_of(i) != Role::config && m.holds(c.adr, std::max(length, 1u)) &&
            !shadow_erased(i, c.adr, length) && chance(0.85)) {
            Call erase(Entry::erase_sector);
            erase.adr = low_power() != nullptr ? m.base + (c.adr - m.base) / low_power()->sector_size * low_power()->sector_size
                                               : block_holding(i, c.adr);
            return erase;
        }
        c.data = data_of(c.sz);
        if (const auto ofs1 = kept_ofs1()) {
            for (std::uint32_t k = 0; k < c.sz; ++k) {
                if (c.adr + k - *ofs1 < 4 && m.holds(c.adr + k, 1)) c.data[k] = shadow_at(i, c.adr + k);
            }
        }
        if (chance(0.3)) c.misalignment = 1 + below(15);
        return c;
    }

    // OFS1, where the runs keep it: its HOCO field is the clock Init changes to.
    std::optional<std::uint32_t> kept_ofs1() const {
        if (main_oscillator_ == main_oscillator_hz) return std::nullopt;
        if (low_power() != nullptr) return chips::low_power::ofs1_address;
        if (deliverable_.build.high_performance != nullptr) return chips::high_performance::ofs1_address;
        return chips::mid_range::traits_of(static_cast<chips::mid_range::ChipKind>(deliverable_.build.mid_range->chips)).ofs1_address;
    }

    Call read_call(Entry entry) {
        const std::uint32_t i = below(static_cast<std::uint32_t>(map_.count));
        const Memory& m = memory(i);
        const std::uint32_t unit = unit_of(i);
        Call c(entry);
        // Beyond 2 KB a read loops over the same 128-byte chunks: no new case, only time.
        c.sz = size_for(std::min<std::uint32_t>(page_of(i), 0x800), unit);
        if (below(100) < 85) {
            const std::uint32_t room = m.size - std::min(c.sz, m.size);
            c.adr = m.base + below(room + 1);
            if (chance(0.5)) c.adr -= (c.adr - m.base) % unit;
        } else {
            c.adr = outside_address(i, c.sz, unit);
        }
        if (entry == Entry::verify) {
            c.data = data_of(c.sz);
            // Mostly what the flash holds, with a difference now and then.
            if (const auto held = memory_holding(c.adr, c.sz); held && chance(0.7)) {
                for (std::uint32_t k = 0; k < c.sz; ++k) c.data[k] = shadow_at(*held, c.adr + k);
                if (c.sz != 0 && chance(0.3)) c.data[below(c.sz)] ^= static_cast<std::uint8_t>(1 + below(255));
            }
            if (chance(0.3)) c.misalignment = 1 + below(15);
        }
        return c;
    }

    // ---- what the contract says ----

    Expectation expect(const Call& c, bool was_locked, bool faulty, bool never_ready) {
        Expectation e;
        switch (c.entry) {
            case Entry::init: return expect_init(c, was_locked || preset_);
            case Entry::uninit: return e;
            case Entry::erase_chip: e = expect_erase_chip(); break;
            case Entry::erase_sector:
            case Entry::program_page:
            case Entry::verify:
            case Entry::blank_check: e = expect_operation(c); break;
        }
        if (e.outcome == Outcome::refused) return e;
        if (c.entry == Entry::verify) return e;  // reads in read mode, whatever the state
        const bool in_contract = session_ok_ && !was_locked && !faulty;
        if (in_contract) return e;
        e.chip_may_refuse = true;
        // Outside the session a driver may wait for a controller that refuses
        // it, or start commands at the clock figures the chip holds.
        e.may_time_out = never_ready || !session_ok_;
        e.out_of_session = !session_ok_;
        if (was_locked && !e.writes.empty() && !faulty) {
            // A locked controller takes no command: the call fails, all unchanged.
            e.outcome = Outcome::failure;
            e.writes.clear();
        } else if (e.outcome == Outcome::exact) {
            e.outcome = Outcome::either;
        }
        return e;
    }

    Expectation expect_init(const Call& c, bool error_held) {
        Expectation e;
        // The low-power driver takes the region's address; outside every
        // memory it fails having only saved the registers.
        if (low_power() != nullptr && !map_.holds(c.adr, 1)) {
            e.outcome = Outcome::refused;
            e.reads_first = true;
            return e;
        }
        // Init ends with the controller's error check.
        if (error_held) e.outcome = Outcome::either;
        return e;
    }

    bool erased_by_erase_chip(std::size_t i) const {
        if (role_of(i) == Role::config) return false;
        const catalogue::Build& build = deliverable_.build;
        if (const auto* hp = build.high_performance) {
            if (hp->configuration_area) return false;
            if (role_of(i) == Role::data || hp->bank_mode != catalogue::BankMode::dual ||
                hp->halves == catalogue::Halves::both)
                return true;
            // The dual builds of one half erase that half: the lower comes first in the map.
            const bool lower = i + 1 < map_.count;
            return lower == (hp->halves == catalogue::Halves::lower);
        }
        if (const auto* mr = build.mid_range) return !mr->configuration_area;
        return low_power()->erase_chip_areas != 0 && memory(i).holds(low_power()->erase_chip_base, 1);
    }

    Expectation expect_erase_chip() const {
        Expectation e;
        for (std::size_t i = 0; i < map_.count; ++i) {
            if (erased_by_erase_chip(i)) {
                e.writes.push_back({memory(i).base, std::vector<std::uint8_t>(memory(i).size, catalogue::erased_value)});
            }
        }
        return e;
    }

    Expectation expect_operation(const Call& c) {
        Expectation e;
        e.failure = c.entry == Entry::verify ? verify_failure(c.adr, c.sz) : 1;
        // The bytes the call works on: the low-power driver erases its
        // sector from the address (the configuration area counts by its
        // address) and programs a whole page.
        const bool lp_config = low_power() != nullptr && regions_hold(catalogue::regions::lp_conf, c.adr);
        std::uint32_t worked = c.entry == Entry::erase_sector ? 1 : c.sz;
        if (low_power() != nullptr && c.entry == Entry::erase_sector && !lp_config) worked = low_power()->sector_size;
        if (low_power() != nullptr && c.entry == Entry::program_page) worked = low_power()->page_size;
        const std::optional<std::size_t> held = memory_holding(c.adr, worked);
        const bool too_long = low_power() != nullptr && c.entry == Entry::program_page && c.sz > low_power()->page_size;
        if (!held || too_long) {
            e.outcome = Outcome::refused;
            return e;
        }
        const std::size_t i = *held;
        const Role role = role_of(i);
        const auto refused_by_chip = [&e] {
            e.outcome = Outcome::failure;
            e.chip_may_refuse = true;
        };
        switch (c.entry) {
            case Entry::erase_sector: {
                if (role == Role::config) return e;
                const std::uint32_t length = low_power() != nullptr ? low_power()->sector_size
                                                                    : next_block(i, c.adr) - c.adr;
                const std::uint32_t end = c.adr + length;
                e.writes.push_back({c.adr, std::vector<std::uint8_t>(length, catalogue::erased_value)});
                if (!is_block_start(i, c.adr) || (end != memory(i).end() && !is_block_start(i, end))) refused_by_chip();
                return e;
            }
            case Entry::program_page: {
                const std::uint32_t unit = unit_of(i);
                if (low_power() == nullptr && c.sz == 0) return e;
                const std::uint32_t length = low_power() != nullptr ? low_power()->page_size : (c.sz + unit - 1) / unit * unit;
                e.padded = length;
                std::vector<std::uint8_t> bytes(c.data);
                // (A unit that does not start on its boundary may reach past the end.)
                bytes.resize(std::min<std::uint64_t>(length, memory(i).end() - c.adr), catalogue::erased_value);
                // The low-power configuration area is written by extra-area
                // commands, each of the words the chip ties to it (some to
                // two, some units to none): only the rest of the flash is
                // checked there.
                if (lp_config) {
                    e.opaque = i;
                    return e;
                }
                const bool erased = role == Role::config || shadow_erased(i, c.adr, length);
                e.writes.push_back({c.adr, std::move(bytes)});
                if ((c.adr - memory(i).base) % alignment_of(i) != 0 || !erased) refused_by_chip();
                return e;
            }
            case Entry::verify: {
                e.result = c.adr + c.sz;
                for (std::uint32_t k = 0; k < c.sz; ++k) {
                    if (shadow_at(i, c.adr + k) != c.data[k]) {
                        e.result = e.failure;
                        break;
                    }
                }
                return e;
            }
            case Entry::blank_check: {
                // The low-power configuration area is reported blank.
                if (lp_config) return e;
                if (!shadow_erased(i, c.adr, c.sz)) e.result = 1;
                return e;
            }
            default: return e;
        }
    }

    static bool regions_hold(const catalogue::Region& region, std::uint32_t adr) {
        return adr - region.base < region.size;
    }
    std::uint32_t next_block(std::size_t i, std::uint32_t block) const {
        const auto& starts = blocks_[i];
        const auto after = std::upper_bound(starts.begin(), starts.end(), block);
        return after == starts.end() ? static_cast<std::uint32_t>(memory(i).end()) : *after;
    }

    // ---- making and checking ----

    emu::Budget budget_for(const Call& c) const {
        const std::uint64_t pages = c.sz / std::max<std::uint32_t>(record_.szPage, 1) + 1;
        switch (c.entry) {
            case Entry::erase_chip: return budgets_.chip_erase;
            case Entry::program_page:
            case Entry::verify: return budgets_.program.times(pages);
            case Entry::blank_check: return budgets_.erase.times(pages);
            default: return budgets_.erase;
        }
    }

    emu::CallResult make(const Call& c, emu::Budget budget) {
        emu::AlgorithmHost& host = rig_->host();
        const auto& entries = host.image().entries;
        const std::uint32_t buf = buffer_ + c.misalignment;
        switch (c.entry) {
            case Entry::init: return host.init(c.adr, c.clk, c.fnc, budget);
            case Entry::uninit: return host.uninit(c.fnc, budget);
            case Entry::erase_chip: return host.erase_chip(budget);
            case Entry::erase_sector: return host.erase_sector(c.adr, budget);
            case Entry::program_page: {
                const std::array<std::uint32_t, 3> args{c.adr, c.sz, buf};
                return host.call(entries.program_page, args, budget);
            }
            case Entry::verify: {
                const std::array<std::uint32_t, 3> args{c.adr, c.sz, buf};
                return host.call(*entries.verify, args, budget);
            }
            case Entry::blank_check: return host.blank_check(c.adr, c.sz, record_.valEmpty, budget);
        }
        return {};
    }

    void make_and_check(const Call& c, const Expectation& e, bool was_locked, emu::Budget budget) {
        emu::AlgorithmHost& host = rig_->host();
        emu::Machine& machine = host.machine();
        if (!c.data.empty()) host.write_ram(buffer_ + c.misalignment, c.data);
        const emu::Placement placement;
        const auto ram = machine.ram(placement.ram_base, placement.ram_size);
        ram_before_.assign(ram.begin(), ram.end());
        if (c.entry == Entry::init) registers_at_init_ = registers();
        const std::size_t accesses = rig_.chip().trace().total();
        const std::size_t writes = rig_.chip().trace().writes();

        current_ = &c;
        const emu::CallResult r = make(c, budget);
        if (settings_.trace) std::fprintf(stderr, "%u %s: %s\n", call_number_, describe(c).c_str(), emu::to_string(r).c_str());
        if (!r.completed()) {
            if (!(e.may_time_out && r.error == emu::CallError::budget_exceeded)) finding(emu::to_string(r));
            reset();  // as a host resets a target whose call it abandoned
        } else {
            if (r.stack_depth > stack_bound) finding("used " + std::to_string(r.stack_depth) + " bytes of stack");
            check_result(c, e, r);
        }
        if (e.outcome == Outcome::refused) {
            const bool touched = e.reads_first ? rig_.chip().trace().writes() != writes
                                               : rig_.chip().trace().total() != accesses;
            if (touched) finding("refused only after touching the chip's registers");
        }
        const bool success = r.completed() && e.outcome != Outcome::refused && e.outcome != Outcome::failure &&
                             r.r0 == e.result;
        check_flash(c, e, success);
        check_ram(c, e);
        check_violations(e);
        if (c.entry == Entry::init) {
            session_ok_ = r.completed() && r.r0 == 0;
            registers_before_init_ = registers_at_init_;
        }
        if (c.entry == Entry::uninit) check_registers_restored();
        if (success && !was_locked && e.outcome == Outcome::exact && !e.chip_may_refuse && c.entry != Entry::init &&
            locked()) {
            finding("the controller shows an error after a call that succeeded");
        }
    }

    void check_result(const Call& c, const Expectation& e, const emu::CallResult& r) {
        const auto wanted = [&]() -> std::string {
            switch (e.outcome) {
                case Outcome::exact: return hex(e.result, 1, lower);
                case Outcome::refused:
                case Outcome::failure: return hex(e.failure, 1, lower);
                case Outcome::either: return hex(e.result, 1, lower) + " or " + hex(e.failure, 1, lower);
            }
            return "";
        }();
        bool ok = false;
        switch (e.outcome) {
            case Outcome::exact: ok = r.r0 == e.result; break;
            case Outcome::refused:
            case Outcome::failure: ok = r.r0 == e.failure; break;
            case Outcome::either: ok = r.r0 == e.result || r.r0 == e.failure; break;
        }
        if (c.entry == Entry::uninit) ok = r.r0 == 0;
        if (!ok) finding("returned " + hex(r.r0, 1, lower) + ", expected " + wanted);
    }

    // The written bytes as the outcome allows, then every byte of every
    // memory that is small, and of the large ones where the call worked
    // (all of them now and then): nothing else changed.
    void check_flash(const Call& c, const Expectation& e, bool success) {
        bool reported = false;
        for (const Write& w : e.writes) {
            const std::size_t i = *memory_holding(w.address, static_cast<std::uint32_t>(w.bytes.size()));
            const auto actual = rig_.chip().flash(w.address, static_cast<std::uint32_t>(w.bytes.size()));
            for (std::size_t k = 0; k < w.bytes.size(); ++k) {
                std::uint8_t& shadow = shadow_at(i, w.address + static_cast<std::uint32_t>(k));
                const bool as_written = actual[k] == w.bytes[k];
                const bool kept = actual[k] == shadow;
                const bool allowed = as_written || (kept && !success);
                if (!allowed && !reported) {
                    finding("flash at " + hex(w.address + static_cast<std::uint32_t>(k), 1, lower) + " holds " + hex(actual[k], 1, lower) +
                            (success ? ", not what the call wrote: " + hex(w.bytes[k], 1, lower)
                                     : ", neither what it held (" + hex(shadow, 1, lower) + ") nor what the call would write (" +
                                           hex(w.bytes[k], 1, lower) + ")"));
                    reported = true;
                }
                shadow = actual[k];
            }
        }
        if (e.opaque) {
            const Memory& m = memory(*e.opaque);
            const auto actual = rig_.chip().flash(m.base, m.size);
            std::ranges::copy(actual, shadow_[*e.opaque].begin());
        }
        const bool whole = call_number_ % 64 == 0 || c.entry == Entry::erase_chip;
        for (std::size_t i = 0; i < map_.count; ++i) {
            const Memory& m = memory(i);
            if (whole || m.size <= 0x10000) {
                compare(i, m.base, m.size);
            } else if (c.adr - m.base < m.size) {
                // Around the call's address: a block either side of its range.
                const std::uint32_t from = block_holding(i, c.adr);
                const auto to = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(m.end(), std::uint64_t{c.adr} + c.sz + 0x10000) - m.base);
                compare(i, from, m.base + to - from);
            }
        }
    }

    void check_whole_flash() {
        for (std::size_t i = 0; i < map_.count; ++i) compare(i, memory(i).base, memory(i).size);
    }

    void compare(std::size_t i, std::uint32_t from, std::uint32_t length) {
        const auto actual = rig_.chip().flash(from, length);
        std::uint8_t* shadow = &shadow_at(i, from);
        if (std::memcmp(actual.data(), shadow, length) == 0) return;
        const auto at = std::mismatch(actual.begin(), actual.end(), shadow).first - actual.begin();
        finding("flash at " + hex(from + static_cast<std::uint32_t>(at), 1, lower) + " changed where the call was not to write");
        std::copy(actual.begin(), actual.end(), shadow);
    }

    // Nothing written in the host's RAM but the stack, the static data and,
    // for ProgramPage, the padding of buf after its sz bytes.
    void check_ram(const Call& c, const Expectation& e) {
        const emu::RamLayout& layout = rig_->host().layout();
        const emu::Placement placement;
        const auto after = rig_->host().machine().ram(placement.ram_base, placement.ram_size);
        const auto segment_end = layout.code_address + static_cast<std::uint32_t>(rig_->host().image().load_bytes.size());
        const std::uint32_t buf = buffer_ + c.misalignment;
        const std::uint32_t padding_end = buf + std::max(c.sz, e.padded);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> allowed{{layout.guard_bottom, layout.stack_top},
                                                                     {layout.static_base, segment_end},
                                                                     {buf + c.sz, padding_end}};
        std::ranges::sort(allowed);
        allowed.emplace_back(placement.ram_base + placement.ram_size, placement.ram_base + placement.ram_size);
        std::uint32_t from = placement.ram_base;
        for (const auto& [begin, end] : allowed) {
            if (begin > from) {
                const std::uint32_t offset = from - placement.ram_base;
                if (std::memcmp(after.data() + offset, ram_before_.data() + offset, begin - from) != 0) {
                    const auto at = std::mismatch(after.begin() + offset, after.begin() + (begin - placement.ram_base),
                                                  ram_before_.begin() + offset)
                                        .first -
                                    after.begin();
                    finding("wrote RAM at " + hex(placement.ram_base + static_cast<std::uint32_t>(at), 1, lower) +
                            ", outside the stack, the static data and its buffer's padding");
                    return;
                }
            }
            from = std::max(from, end);
        }
        for (std::uint32_t at = buf + c.sz; at < padding_end; ++at) {
            const std::uint32_t offset = at - placement.ram_base;
            if (after[offset] != ram_before_[offset] && after[offset] != catalogue::erased_value) {
                finding("padded buf at " + hex(at, 1, lower) + " with " + hex(after[offset], 1, lower));
                return;
            }
        }
    }

    void check_violations(const Expectation& e) {
        const auto& kinds = rig_.chip().violation_kinds();
        const auto& texts = rig_.chip().violations();
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const bool refused = chips::is_refused_request(kinds[k]);
            const bool no_clock_set_up = kinds[k] == chips::Violation::clock_figure_wrong ||
                                         kinds[k] == chips::Violation::flash_clock_out_of_range ||
                                         kinds[k] == chips::Violation::clock_over_mode_maximum;
            if (!(e.chip_may_refuse && refused) && !(e.out_of_session && no_clock_set_up)) {
                finding("the chip logged: " + texts[k]);
                break;
            }
        }
        rig_.chip().clear_violations();
    }

    // The clock, mode and protection registers Init changes and UnInit puts back.
    RegisterValues registers() {
        if (rig_.low_power != nullptr) {
            const auto clock = rig_.low_power->clock_registers();
            const auto controller = rig_.low_power->controller_registers();
            return {{"PRCR", clock.prcr},       {"SCKSCR", clock.sckscr},   {"SCKDIVCR", clock.sckdivcr},
                    {"HOCOCR", clock.hococr},   {"MOCOCR", clock.mococr},   {"OPCCR", clock.opccr},
                    {"SOPCCR", clock.sopccr},   {"DFLCTL", controller.dflctl},
                    {"FASR", controller.fasr},  {"FISR", controller.fisr}};  // FPMCR: the P/E mode
        }
        namespace seq = chips::sequencer;
        const bool hp = deliverable_.build.high_performance != nullptr;
        std::vector<std::pair<const chips::Register*, unsigned>> read{
            {hp ? &chips::high_performance::PRCR : &chips::mid_range::PRCR, 2}, {&seq::SCKSCR, 1}, {&seq::SCKDIVCR, 4}, {&seq::HOCOCR, 1},
            {&seq::MOCOCR, 1}, {&seq::OPCCR, 1}, {&rig_.sequencer->sequencer_registers().fwepror, 1}};
        if (!hp) read.emplace_back(&chips::mid_range::SOPCCR, 1);
        RegisterValues values;
        for (const auto& [reg, width] : read) {
            // Melko, Mulvo and Mosna do not wait for the mode transitions UnInit starts.
            const bool mode = reg == &seq::OPCCR || reg == &chips::mid_range::SOPCCR;
            const std::uint32_t value = rig_.chip().read(reg->address, width);
            values.emplace_back(reg->name, mode ? value & ~std::uint32_t{chips::mode_transition} : value);
        }
        return values;
    }

    // UnInit leaves the controller in read mode, whatever mode it found
    // before Init.
    void check_registers_restored() {
        const std::uint16_t mode = rig_.sequencer != nullptr ? rig_.sequencer->pe_mode() : rig_.low_power->pe_mode();
        if (mode != chips::read_mode) finding("the controller is in P/E mode " + hex(mode, 1, lower) + " after UnInit");
        const RegisterValues now = registers();
        for (std::size_t k = 0; k < now.size(); ++k) {
            if (now[k].second != registers_before_init_[k].second) {
                finding(now[k].first + " is " + hex(now[k].second, 1, lower) + " after UnInit, " +
                        hex(registers_before_init_[k].second, 1, lower) + " before Init");
                return;
            }
        }
    }

    void finding(const std::string& what) {
        ++report_.findings;
        if (report_.described.size() >= settings_.findings_described) return;
        std::string state = !ever_initialised_ ? "before Init" : open_ ? (session_ok_ ? "" : "after a failed Init") : "after UnInit";
        report_.described.push_back(std::string(deliverable_.name) + ", seed " + std::to_string(settings_.seed) +
                                    ", call " + std::to_string(call_number_) + " " + describe(*current_) +
                                    (state.empty() ? "" : " " + state) + ": " + what);
    }

    const catalogue::Deliverable& deliverable_;
    FuzzSettings settings_;
    std::mt19937_64 random_;
    std::uint32_t main_oscillator_;  // the clk Init is given, when not 0
    EdgeRig rig_;
    catalogue::MemoryMap map_;
    FlashDevice record_;
    target::RecordBudgets budgets_;
    std::vector<std::vector<std::uint8_t>> shadow_;  // by memory
    std::vector<std::vector<std::uint32_t>> blocks_;  // the block starts of each memory
    std::uint32_t buffer_ = 0;
    std::uint32_t buffer_room_ = 0;
    std::vector<std::uint8_t> ram_before_;
    RegisterValues registers_before_init_;  // of before the last Init
    RegisterValues registers_at_init_;
    bool open_ = false;        // between Init and UnInit
    bool session_ok_ = false;  // and Init returned 0
    bool ever_initialised_ = false;
    bool fault_planned_ = false;
    bool preset_ = false;  // an error raised in the chip before a call, until the next reset
    std::uint32_t call_number_ = 0;
    const Call* current_ = nullptr;
    FuzzReport report_;
};

}  // namespace

FuzzReport fuzz_entry_points(const catalogue::Deliverable& deliverable, const FuzzSettings& settings) {
    return Fuzzer(deliverable, settings).run();
}

}  // namespace orvel::testing
