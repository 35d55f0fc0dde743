// SPDX-License-Identifier: Apache-2.0
// orvel-flm end to end, through the built binary: every subcommand, its
// exit status and what it prints, and the errors a user meets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cli_run.hpp"

namespace {

using ::testing::HasSubstr;

// Each CommandCase carries the arguments, the exit status and a piece of text that one run must
// give. There is no scratch folder here, so the cases have to make sense without any prepared
// input.
class Usage : public ::testing::TestWithParam<CommandCase> {};

// GetParam() goes to the one-argument expect_outcome, which runs the tool and compares both
// values. Stdout and stderr arrive merged, so a case does not say which stream its text came from.
TEST_P(Usage, ExitStatusAndMessage) { expect_outcome(GetParam()); }

// The cases fix the split between exit statuses: 0 for help, 2 for a command line that cannot be
// accepted (an unknown option, a malformed value, an impossible date), and 1 for a well-formed
// command whose deliverable or file turns out to be missing or unreadable. File names such as
// nothing.hex are relative to the working directory and must not exist there. The lambda turns
// each case's name into the test's suffix, so names must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    ::testing::Values(
        CommandCase{"Help", "--help", 0, "Subcommands:"},
        CommandCase{"ListHelp", "list --help", 0, "--markdown"},
        CommandCase{"InfoHelp", "info --help", 0, "--no-stack"},
        CommandCase{"CheckHelp", "check --help", 0, "images"},
        CommandCase{"ProgramHelp", "program --help", 0, "--flash-out"},
        CommandCase{"PackHelp", "pack --help", 0, "--url"},
        CommandCase{"ExportHelp", "export probe-rs --help", 0, "--out"},
        CommandCase{"NoSubcommand", "", 2, "subcommand"},
        CommandCase{"UnknownSubcommand", "frobnicate", 2, "A subcommand is required"},
        CommandCase{"UnknownOption", "list --colour", 2, "--colour"},
        CommandCase{"BuildsOfNoSuchDriver", "builds fast", 2, "driver: fast not in {high_performance,mid_range,low_power}"},
        CommandCase{"BadEraseMode", "program Hadro_1M x.hex --erase some", 2, "some"},
        CommandCase{"BadBase", "program Hadro_1M x.bin --base 0xZZ", 2, "--base 0xZZ is not a 32-bit number"},
        CommandCase{"BadFault", "program Hadro_1M x.hex --fault melt@1", 2, "--fault melt@1"},
        CommandCase{"UnknownDeliverable", "info Hadro_3M", 1, "Hadro_3M: no such deliverable"},
        CommandCase{"MissingFile", "info nothing/here.FLM", 1, "nothing/here.FLM: no such file"},
        CommandCase{"MissingFirmware", "program Hadro_1M nothing.hex", 1, "nothing.hex: cannot be read"},
        CommandCase{"CheckMissingFile", "check nothing.FLM", 1, "nothing.FLM: FAILED convention: a readable file"},
        CommandCase{"BadReleaseDate", "pack --out nowhere --release-date 2026-13-45", 2,
                  "orvel-flm: --release-date 2026-13-45: there is no month 13"},
        CommandCase{"ReleaseDateOfNoSuchDay", "pack --out nowhere --release-date 2025-02-29", 2,
                  "orvel-flm: --release-date 2025-02-29: month 02 of 2025 has no day 29"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same catalogue is listed twice, as a table and as JSON, and both must agree on 79
// deliverables. Adding or removing a deliverable means changing both counts.
TEST(List, TableAndJsonHoldEveryDeliverable) {
    const Outcome text = run("list");
    EXPECT_EQ(text.status, 0);
    // The whole row is matched, column padding included, so a change of column width fails here
    // too. The sizes add up: 8 x 0x2000 is 0x10000 and 29 x 0x8000 is 0xE8000, together the
    // 0xF8000 shown as the region's size.
    EXPECT_THAT(text.output, HasSubstr("Hadro_2M_DU         Hadro  Cortex-M85  Hadro 2M Flash(dual upper side)   0x02200000  0xF8000   0x2000  0x2000 x 8 + 0x8000 x 29"));
    EXPECT_THAT(text.output, HasSubstr("79 deliverables"));
    const Outcome json = run("list --json");
    const auto list = nlohmann::json::parse(json.output);
    // This has to stop the test on a mismatch: list is const, and indexing a const JSON array past
    // its end is undefined behaviour.
    ASSERT_EQ(list.size(), 79u);
    EXPECT_EQ(list[0]["deliverable"], "Hemli_1M");
    EXPECT_EQ(list[0]["sector_runs"][1]["offset"], 0x10000);
}

// The JSON form is checked field by field on one image, the text form on another. An ASSERT guards
// the parse, since output from a failed run might not be JSON and would throw.
TEST(Info, DecodesTheRecordAndMeasuresTheStack) {
    const Outcome outcome = run("info Hemli_DCONF --json");
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    const auto info = nlohmann::json::parse(outcome.output);
    EXPECT_EQ(info["deliverable"], "Hemli_DCONF");
    EXPECT_EQ(info["record"]["DevName"], "Hemli Data flash Config area");
    EXPECT_EQ(info["record"]["DevAdr"], 0x27030098);
    EXPECT_EQ(info["record"]["sectors"], 45);
    EXPECT_EQ(info["segments"].size(), 2u);
    // Bit 0 of a function address marks Thumb code, the only instruction set a Cortex-M core runs,
    // so an entry point without it could not be called.
    EXPECT_EQ(info["entry_points"]["Init"].get<std::uint32_t>() & 1u, 1u);
    // The stack figure is measured, so it is held to a range instead of one value: above 0 shows
    // that something was measured, and 176 is the most this image may use.
    EXPECT_GT(info["ram"]["stack"].get<int>(), 0);
    EXPECT_LE(info["ram"]["stack"].get<int>(), 176);
    EXPECT_EQ(info["ram"]["page_buffer"], 0x10);
    const Outcome text = run("info Lesta_64K");
    // 32 sectors of 0x800 bytes make 0x10000, the 64 KB of the deliverable's name.
    EXPECT_THAT(text.output, HasSubstr("sectors      32 in 1 run(s): 0x800 from +0x0"));
    EXPECT_THAT(text.output, HasSubstr("RAM needed   segment 1 0x"));
}

// Scratch does all the work: the derived class only names the suite, and each test gets its own
// folder, removed afterwards.
class Check : public Scratch {};

// One sound image is damaged in four ways, each meant to trip a different check, and all five
// files go into a single run. That shows that a bad file does not stop the ones after it from
// being reported.
TEST_F(Check, OneLinePerFileAndStatusOneWhenAnyFails) {
    std::ifstream in(std::string(ORVEL_FLASH_DIR) + "/Mivo_DATA.FLM", std::ios::binary);
    std::string image{std::istreambuf_iterator<char>(in), {}};
    // 700 bytes keep the ELF header at the front but cut off much of what it refers to.
    const std::string truncated = write("truncated.FLM", image.substr(0, 700));
    std::string machine = image;
    // Offset 18 is the low byte of e_machine in a little-endian ELF header. The high byte stays 0,
    // so the field reads as 3, the number that the expected message quotes.
    machine[18] = 3;  // x86
    const std::string foreign = write("machine.FLM", machine);
    std::string record = image;
    // DevName follows a 16-bit version field in the FlashDevice record, so the record starts at
    // name - 2. The edits below count their offsets from there.
    const std::size_t name = record.find("Mivo 4KB DataFlash");
    ASSERT_NE(name, std::string::npos);
    // toProg lies at offset 0x98: 2 bytes of version, 128 of name, 2 of type, four 32-bit words,
    // then the empty value padded to 4 bytes. The record stays well formed, so only the comparison
    // with the catalogue can fail.
    record[name + 0x98 - 2] = 7;  // toProg low byte: the record no longer the catalogue's
    const std::string changed = write("Mivo_DATA.FLM", record);
    std::string open_table = image;
    // The sector table starts at offset 160 with 8 bytes per entry, so 168 is the second entry,
    // the end marker of a table with one run. The new bytes read as size 0x40 at offset 0x1000.
    // The explicit length 8 is needed because the literal contains zero bytes.
    open_table.replace(name - 2 + 168, 8, std::string("\x40\0\0\0\0\x10\0\0", 8));  // a run where the end marker was
    const std::string unended = write("unended.FLM", open_table);
    const std::string good = std::string(ORVEL_FLASH_DIR) + "/Mivo_DATA.FLM";

    const Outcome outcome = run("check " + good + " " + truncated + " " + foreign + " " + changed + " " + unended);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.output, HasSubstr(good + ": ok (convention, ours as Mivo_DATA)"));
    EXPECT_THAT(outcome.output, HasSubstr(truncated + ": FAILED convention: a readable flash algorithm image"));
    EXPECT_THAT(outcome.output, HasSubstr(foreign + ": FAILED convention: a readable flash algorithm image: machine 3 is not Arm"));
    EXPECT_THAT(outcome.output, HasSubstr(changed + ": FAILED ours: the record is the catalogue's"));
    EXPECT_THAT(outcome.output,
                HasSubstr(unended + ": FAILED convention: FlashDevice is a well-formed record: the sector table has no end marker"));
    // The sound image alone gives 0, so the status 1 above came from the damaged files.
    EXPECT_EQ(run("check " + good).status, 0);
    const auto json = nlohmann::json::parse(run("check --json " + changed).output);
    EXPECT_EQ(json[0]["failures"][0]["tier"], "ours");
}

class Program : public Scratch {};

// The README's example: an Intel HEX file onto an emulated Hadro, the flash read back, runs chained.
TEST_F(Program, IntelHexOntoHadroAndTheFlashReadBack) {
    // 0x02010000: 4 bytes, then 0x02020000: 2 bytes (two 32 KB sectors).
    const std::string first = write("first.hex",
                                    ":020000040201F7\n:04000000DEADBEEFC4\n:020000040202F6\n:02000000CAFE36\n:00000001FF\n");
    // The two data records lie in different 32 KB sectors and each fits in one page, hence 4 + 2 =
    // 6 bytes, two erases and two pages.
    const Outcome one = run("program Hadro_1M " + first + " --verify --blank-check --flash-out " + path("one.flash"));
    ASSERT_EQ(one.status, 0) << one.output;
    EXPECT_THAT(one.output, HasSubstr("bytes 6, sectors erased 2, pages programmed 2"));
    EXPECT_THAT(one.output, HasSubstr("result: success"));

    const std::string second = write("second.bin", std::string(16, '\x42'));
    // A raw binary carries no addresses, so --base places it. Its sector, the first of the region,
    // is not one the first run wrote, so the data loaded through --flash-in must survive the
    // single erase.
    const Outcome two = run("program Hadro_1M " + second + " --base 0x02000000 --flash-in " + path("one.flash") +
                            " --flash-out " + path("two.flash") + " --json");
    ASSERT_EQ(two.status, 0) << two.output;
    const auto summary = nlohmann::json::parse(two.output);
    EXPECT_EQ(summary["sectors_erased"], 1);

    const auto chip = chip_from_state("Hadro_1M", path("two.flash"));
    // The fifth byte is read to show that programming stopped after four: 0xFF is the erased
    // value.
    EXPECT_THAT(chip->flash(0x02010000, 5), ::testing::ElementsAre(0xDE, 0xAD, 0xBE, 0xEF, 0xFF));
    EXPECT_THAT(chip->flash(0x02020000, 2), ::testing::ElementsAre(0xCA, 0xFE));
    // Reading 17 bytes and finding 0x42 exactly 16 times shows that the byte after the data was
    // left alone.
    EXPECT_THAT(chip->flash(0x02000000, 17), ::testing::Contains(0x42).Times(16));

    // The region read back as a raw binary: every byte of the 1 MB region, as programmed.
    const Outcome three = run("program Hadro_1M " + second + " --base 0x02008000 --flash-in " + path("two.flash") +
                              " --read-back " + path("region.bin"));
    ASSERT_EQ(three.status, 0) << three.output;
    std::ifstream region_file(path("region.bin"), std::ios::binary);
    const std::string region{std::istreambuf_iterator<char>(region_file), {}};
    ASSERT_EQ(region.size(), 0x100000u);
    // Offsets count from the region's start at 0x02000000, so the three runs show up at 0x0,
    // 0x8000 and 0x10000. Each later run had to keep what the earlier ones wrote.
    EXPECT_EQ(region.substr(0, 16), std::string(16, '\x42'));
    EXPECT_EQ(region.substr(0x8000, 17), std::string(16, '\x42') + '\xFF');
    EXPECT_EQ(region.substr(0x10000, 5), std::string("\xDE\xAD\xBE\xEF\xFF", 5));
}

TEST_F(Program, RefusesBadFirmwareBeforeAnythingRuns) {
    const std::string bad_sum = write("bad.hex", ":020000040200F8\n:0410000001020304E3\n:00000001FF\n");
    const Outcome checksum = run("program Hadro_1M " + bad_sum);
    EXPECT_EQ(checksum.status, 1);
    EXPECT_THAT(checksum.output, HasSubstr("Intel HEX line 2: bad checksum"));

    // The checksum is right this time, but the upper address half 0x0300 puts the data at
    // 0x03001000, beyond the region's end at 0x02100000.
    const std::string outside = write("outside.hex", ":020000040300F7\n:0410000001020304E2\n:00000001FF\n");
    const Outcome refused = run("program Hadro_1M " + outside);
    EXPECT_EQ(refused.status, 1);
    EXPECT_THAT(refused.output, HasSubstr("lies outside Hadro 1M Flash (0x02000000 to 0x02100000); nothing was run"));
    // Reports of runs that reach the driver list its calls by name, so the absence of Init shows
    // that the refusal came first.
    EXPECT_THAT(refused.output, ::testing::Not(HasSubstr("Init")));

    // The literal is split after \x7f because E is a hex digit and would otherwise be taken into
    // the escape. Seven bytes are enough to be recognised as ELF, but a 32-bit header takes 52.
    const std::string elf = write("cut.elf", std::string("\x7f" "ELF\x01\x01\x01", 7));
    const Outcome truncated = run("program Hadro_1M " + elf);
    EXPECT_EQ(truncated.status, 1);
    EXPECT_THAT(truncated.output, HasSubstr("shorter than an ELF header"));
}

TEST_F(Program, ProgrammingOntoUnerasedFlashFailsAndSaysWhere) {
    const std::string data = write("data.bin", std::string(64, '\x11'));
    ASSERT_EQ(run("program Mivo_DATA " + data + " --flash-out " + path("f")).status, 0);
    // The first run left 0x11 in the flash, and --erase none keeps it there, so the very first
    // page is refused.
    const Outcome again = run("program Mivo_DATA " + data + " --erase none --flash-in " + path("f"));
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.output, HasSubstr("result: FAILED: ProgramPage(0x08000000) returned 0x00000001: the page at "
                                        "0x08000000 was not erased (0x08000000 holds 0x11)"));
}

// The copy's file name says nothing about the chip, yet the output names Lesta_DATA, which
// therefore has to come from the record inside the image.
TEST_F(Program, AnImageFileRunsOnTheChipOfTheDeliverableItsRecordNames) {
    fs::copy_file(std::string(ORVEL_FLASH_DIR) + "/Lesta_DATA.FLM", path("copy.FLM"));
    const std::string data = write("data.bin", std::string(0x500, '\x33'));
    const Outcome outcome = run("program " + path("copy.FLM") + " " + data + " --erase chip --verify");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
    // 0x500 bytes are the 1280 reported. A chip erase is counted as one EraseChip call and not as
    // sectors, so the sector count stays 0.
    EXPECT_THAT(outcome.output, HasSubstr("Lesta_DATA on the emulated Lesta: bytes 1280, sectors erased 0, pages programmed 2"));
    EXPECT_THAT(outcome.output, HasSubstr("EraseChip   1 call(s)"));
}

// A host meets a chip fault as a failed call; nothing after it is programmed.
TEST_F(Program, AnInjectedFaultShowsHowAHostSeesAFailure) {
    // Five pages of 0x40 bytes, so that a fault on the third call leaves good pages before it and
    // unwritten ones after it. The third page starts at 0x08000000 + 2 x 0x40 = 0x08000080, the
    // address in the expected message.
    const std::string data = write("data.bin", std::string(5 * 0x40, '\x77'));
    const Outcome outcome = run("program Mivo_DATA " + data + " --verify --fault program-error@3 --flash-out " + path("f"));
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr("pages programmed 2"));
    EXPECT_THAT(outcome.output, HasSubstr("ProgramPage 3 call(s)   1 failed"));
    EXPECT_THAT(outcome.output, HasSubstr("result: FAILED: ProgramPage(0x08000080) returned 0x00000001; the flash controller "
                                          "shows the program error bit set; the injected fault program-error@3 fell on this call"));
    // UnInit still completes after the failure, while the requested verify is never reached.
    EXPECT_THAT(outcome.output, HasSubstr("UnInit      2 call(s)   all ok"));
    EXPECT_THAT(outcome.output, ::testing::Not(HasSubstr("Verify")));
    EXPECT_FALSE(fs::exists(path("f"))) << "a failed run writes no --flash-out over the name";
    EXPECT_THAT(outcome.output, HasSubstr("the flash as the run left it is in " + path("f") + ".partial"));
    const auto chip = chip_from_state("Mivo_DATA", path("f") + ".partial");
    const auto flash = chip->flash(0x08000000, 5 * 0x40);
    // The first 0x80 bytes are the two good pages, and the check below starts at 0xC0. The failing
    // page between them, 0x80 to 0xBF, is left unchecked.
    EXPECT_THAT(std::vector<std::uint8_t>(flash.begin(), flash.begin() + 0x80), ::testing::Each(0x77));
    EXPECT_THAT(std::vector<std::uint8_t>(flash.begin() + 0xC0, flash.end()), ::testing::Each(0xFF))
        << "nothing after the failing page is programmed";

    const Outcome stuck = run("program Hadro_CCONF " + write("c.bin", std::string(16, 'c')) + " --fault never-ready@2");
    EXPECT_EQ(stuck.status, 1);
    // A time-out in the record's terms, and why the call failed.
    EXPECT_THAT(stuck.output,
                HasSubstr("result: FAILED: ProgramPage(0x0300A100) did not finish within toProg = 100 ms of emulated time ("));
    EXPECT_THAT(stuck.output, HasSubstr("instructions); the injected fault never-ready@2 fell on this call"));

    const Outcome erase = run("program Lorin_DATA " + data + " --fault erase-error@1");
    EXPECT_EQ(erase.status, 1);
    EXPECT_THAT(erase.output, HasSubstr("result: FAILED: EraseSector(0x40100000) returned 0x00000001"));
}

// A failed call names the error bits the controller was left with, as the
// driver read them: the low-power driver clears its own with a flash reset.
TEST_F(Program, AFailureNamesTheControllersErrorBits) {
    // Fault names and reported bits do not always match: on Lesta_64K an illegal-state fault is
    // reported as the internal error bit. The @1 makes each fault fall on the first operation of
    // its kind.
    const struct {
        const char* deliverable;
        const char* fault;
        const char* bits;
    } cases[] = {
        {"Hadro_1M", "erase-error@1", "the erase error bit set"},
        {"Mardo_128K", "illegal-state@1", "the illegal state bit set"},
        {"Mekta_256K", "access-error@1", "the access error bit set"},
        {"Lorin_512K", "erase-error@1", "the erase error bit set"},
        {"Lesta_64K", "program-error@1", "the program error bit set"},
        {"Lesta_64K", "illegal-state@1", "the internal error bit set"},
    };
    const std::string data = write("fw.bin", std::string(0x100, '\x5A'));
    for (const auto& c : cases) {
        // Every case starts from a fresh chip, as no --flash-in is given, so the injected fault is
        // the only reason for the failure.
        const Outcome outcome = run(std::string("program ") + c.deliverable + " " + data + " --fault " + c.fault);
        EXPECT_EQ(outcome.status, 1) << c.deliverable << " " << c.fault;
        EXPECT_THAT(outcome.output, HasSubstr(std::string("returned 0x00000001; the flash controller shows ") + c.bits +
                                              "; the injected fault " + c.fault + " fell on this call"))
            << c.deliverable << " " << c.fault;
    }
    // A refusal without an injected fault: the chip's reason, then the bit.
    const std::string state = path("s.flash");
    // This run must succeed, as its saved state is what makes the next one meet bytes that are
    // already programmed.
    ASSERT_EQ(run("program Lorin_512K " + data + " --flash-out " + state).status, 0);
    const Outcome again = run("program Lorin_512K " + data + " --flash-in " + state + " --erase none");
    EXPECT_THAT(again.output, HasSubstr("the bytes are not erased; the flash controller shows the program error bit set"));
}

// Any ELF executable is firmware by its loadable segments: an image file itself, placed at 0.
TEST_F(Program, ElfFirmwareGoesByItsLoadableSegments) {
    const std::string elf = std::string(ORVEL_FLASH_DIR) + "/Lesta_CONF.FLM";
    const Outcome outcome = run("program Lesta_64K " + elf + " --verify --read-back " + path("lesta.bin"));
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    std::ifstream image_file(elf, std::ios::binary);
    const std::string image{std::istreambuf_iterator<char>(image_file), {}};
    std::ifstream region_file(path("lesta.bin"), std::ios::binary);
    const std::string region{std::istreambuf_iterator<char>(region_file), {}};
    // The record (segment 2) lands at its address, right after the code and the zero word.
    const std::size_t record = image.find("Lesta Config Area");
    const std::size_t at = region.find("Lesta Config Area");
    ASSERT_NE(record, std::string::npos);
    ASSERT_NE(at, std::string::npos);
    // Stepping back 2 bytes reaches the record's start. 4256 bytes cover the whole record: a
    // 160-byte head and 512 sector entries of 8 bytes.
    EXPECT_EQ(region.substr(at - 2, 4256), image.substr(record - 2, 4256));
}

class Ship : public Scratch {};

TEST_F(Ship, PackAndProbeRsExportWriteTheirFiles) {
    // The name is joined by the compiler, so ORVEL_VERSION must be defined as a string literal.
    const std::string pack_name = "Orvel.Orvel_DFP." ORVEL_VERSION ".pack";  // the project's one version setting
    const Outcome pack = run("pack --out " + path("pack") + " --url https://example.invalid/p/");
    ASSERT_EQ(pack.status, 0) << pack.output;
    EXPECT_THAT(pack.output, HasSubstr(pack_name));
    EXPECT_TRUE(fs::exists(path("pack/" + pack_name)));
    const Outcome checked = run("check " + path("pack/" + pack_name));
    EXPECT_EQ(checked.status, 0) << checked.output;
    // The output is compared whole, so an extra warning line would fail it. The 79 images are the
    // 79 deliverables that list counts.
    EXPECT_EQ(checked.output, path("pack/" + pack_name) + ": ok (pack: 21 devices, 79 images, stack measured for 79)\n");
    std::ifstream pdsc(path("pack/Orvel.Orvel_DFP.pdsc"));
    EXPECT_THAT(std::string(std::istreambuf_iterator<char>(pdsc), {}), HasSubstr("<url>https://example.invalid/p/</url>"));

    const Outcome exported = run("export probe-rs --out " + path("targets"));
    ASSERT_EQ(exported.status, 0) << exported.output;
    for (const char* family : {"Orvel_H_Series", "Orvel_M_Series", "Orvel_L_Series"}) {
        EXPECT_TRUE(fs::exists(path("targets/") + family + ".yaml")) << family;
    }
    // The second argument replaces the folder of built images with one that does not exist, so
    // pack finds nothing to put in.
    const Outcome missing = run("pack --out " + path("p2"), path("nowhere"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.output, HasSubstr("missing; build the images first"));
}

// A bad release date is refused before anything is written, in one line.
TEST_F(Ship, ABadReleaseDateIsOneLineOfError) {
    const Outcome outcome = run("pack --out " + path("pack") + " --release-date 2026-13-45");
    EXPECT_EQ(outcome.status, 2);
    // Equality, not a substring, is what proves that the error is a single line with no usage text
    // around it.
    EXPECT_EQ(outcome.output, "orvel-flm: --release-date 2026-13-45: there is no month 13\n");
    EXPECT_FALSE(fs::exists(path("pack")));
}

// check takes packs beside images: a fault in the pack fails it with its rule.
TEST_F(Ship, CheckNamesAPacksFault) {
    ASSERT_EQ(run("pack --out " + path("pack")).status, 0);
    const std::string pack = path("pack/Orvel.Orvel_DFP." ORVEL_VERSION ".pack");
    // Only the file name changes; the contents still carry ORVEL_VERSION. The test therefore needs
    // a project version other than 0.9.0, or the name would still match.
    const std::string renamed = path("pack/Orvel.Orvel_DFP.0.9.0.pack");
    fs::rename(pack, renamed);
    const Outcome outcome = run("check " + renamed + " " + std::string(ORVEL_FLASH_DIR) + "/Hadro_1M.FLM");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_THAT(outcome.output, HasSubstr(renamed + ": FAILED pack: 1 fault\n  pack: file names from vendor, name and version"));
    // The image beside the faulty pack is still judged by itself and passes, so the status 1 comes
    // from the pack alone.
    EXPECT_THAT(outcome.output, HasSubstr("Hadro_1M.FLM: ok (convention, ours as Hadro_1M)"));
    const auto json = nlohmann::json::parse(run("check --json " + renamed).output);
    ASSERT_EQ(json.size(), 1u);
    EXPECT_EQ(json[0]["ok"], false);
    EXPECT_EQ(json[0]["failures"][0]["rule"], "file names from vendor, name and version");
    // The pack's contents are still read and counted when its name breaks a rule.
    EXPECT_EQ(json[0]["pack"]["devices"], 21);
}

}  // namespace
