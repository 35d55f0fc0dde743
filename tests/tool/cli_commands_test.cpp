// SPDX-License-Identifier: Apache-2.0
// orvel-flm end to end as a user of other flash tools meets it: names in
// any case, programming by a chip's name, the erase, verify, read and
// blank-check commands, formats by extension, the files it must never lose,
// and its memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "cli_run.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// app.hex of the README: 4 bytes at 0x02010000, 2 at 0x02020000 (two 32 KB sectors of Hadro code flash).
const std::string app_hex = ":020000040201F7\n:04000000DEADBEEFC4\n:020000040202F6\n:02000000CAFE36\n:00000001FF\n";
// 4 bytes at 0x02010000 and 4 at 0x27000000: code and data flash of Hadro in one file.
const std::string span_hex = ":020000040201F7\n:04000000DEADBEEFC4\n:020000042700D3\n:040000001122334452\n:00000001FF\n";
// 4 bytes at 0x02010100: the same code flash sector as app.hex's first record.
const std::string other_hex = ":020000040201F7\n:04010000CAFEF00D36\n:00000001FF\n";

// Needs no scratch folder, as these cases write no files. BadFormat even names an x.hex that is
// not created here, so its answer must come from the option, not from the file.
class Names : public ::testing::TestWithParam<CommandCase> {};

TEST_P(Names, AnyCaseAndTheNearestNamesOffered) { expect_outcome(GetParam()); }

// In these cases status 2 goes with a command line that is wrong in itself, such as an empty range
// or an unknown format, and status 1 with a well-formed request that cannot be met, such as a
// range outside the image's region.
INSTANTIATE_TEST_SUITE_P(
    Cases, Names,
    ::testing::Values(
        CommandCase{"Version", "--version", 0, "orvel-flm 1.0.0"},
        CommandCase{"LowerCaseDeliverable", "info hadro_1m --no-stack", 0, "deliverable  Hadro_1M"},
        CommandCase{"ChipIsNoImage", "info Hadro", 1, "Hadro: a chip, and this command needs one image of it: Hadro_1M,"},
        CommandCase{"Misspelt", "info Hadro_3M", 1, "no such deliverable, chip or file (did you mean Hadro_1M or Hadro_2M?)"},
        CommandCase{"MisspeltChip", "info Hador", 1, "(did you mean Hadro"},
        CommandCase{"CheckByName", "check hadro_1m", 0, "Hadro_1M.FLM: ok (convention, ours as Hadro_1M)"},
        CommandCase{"ListOneChip", "list mivo", 0, "Mivo_CONF"},
        CommandCase{"ListNoSuchChip", "list Mvio", 2, "Mvio: no such chip (did you mean Mivo"},
        CommandCase{"JsonBeforeTheSubcommand", "--json list Lesta", 0, "\"deliverable\": \"Lesta_64K\""},
        CommandCase{"FlashDirAfterTheSubcommand", "info Hadro_1M --no-stack --flash-dir nowhere", 1,
                 "nowhere/Hadro_1M.FLM: the image of Hadro_1M is not built"},
        CommandCase{"BadRange", "erase Hadro_1M 0x02000000+0", 2, "range 0x02000000+0: expected ADDR"},
        CommandCase{"RangeOutsideTheRegion", "erase Hadro_1M 0x01000000+0x10", 1, "is not all inside Hadro_1M's flash"},
        CommandCase{"ConfigurationAreaWholeErase", "erase Hadro_CCONF", 1, "never erased"},
        CommandCase{"BadFormat", "program Hadro_1M x.hex --format pdf", 2, "--format pdf: expected hex|srec|elf|bin"}),
    [](const auto& info) { return std::string(info.param.name); });

// The chip's name is given in capitals to show that case does not matter here either. The count at
// the end would expose an extra deliverable that the two name checks miss.
TEST(Names, ListOfAChipHoldsItsDeliverablesOnly) {
    const Outcome outcome = run("list LESTA");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_THAT(outcome.output, HasSubstr("Lesta_CONF"));
    EXPECT_THAT(outcome.output, Not(HasSubstr("Lorin")));
    EXPECT_THAT(outcome.output, HasSubstr("4 deliverables"));
}

class ByChip : public Scratch {};

// One HEX file over code and data flash, programmed by the chip's name in one run.
TEST_F(ByChip, AHexFileOverCodeAndDataFlashTakesEachRegionsImage) {
    // The file holds four bytes in code flash and four in data flash, so the run needs two images
    // and programs one page with each, giving the 8 bytes and 2 pages expected below.
    const std::string hex = write("span.hex", span_hex);
    const Outcome outcome = run("program hadro " + hex + " --verify --flash-out " + path("h.flash") + " --json");
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    // Parsing starts at the first brace, so text printed ahead of the JSON does no harm.
    const auto summary = nlohmann::json::parse(outcome.output.substr(outcome.output.find('{')));
    EXPECT_EQ(summary["algorithm"], "Hadro");
    ASSERT_EQ(summary["regions"].size(), 2u);
    EXPECT_EQ(summary["regions"][0]["algorithm"], "Hadro_2M");
    EXPECT_EQ(summary["regions"][1]["algorithm"], "Hadro_DATA_C2M");
    EXPECT_EQ(summary["bytes"], 8);
    EXPECT_EQ(summary["pages_programmed"], 2);

    // A second process verifies from the saved state alone, which shows that the state file
    // carries both memories. The text report has a line for each region.
    const Outcome text = run("verify Hadro " + hex + " --flash-in " + path("h.flash"));
    EXPECT_EQ(text.status, 0) << text.output;
    EXPECT_THAT(text.output, HasSubstr("Hadro_2M on the emulated Hadro: bytes 4 in 1 range(s) verified"));
    EXPECT_THAT(text.output, HasSubstr("Hadro_DATA_C2M on the emulated Hadro: bytes 4 in 1 range(s) verified"));

    // The state file names its chip and the images that wrote it.
    const std::string header = "orvel-flm flash state 1\nchip Hadro\ndeliverables Hadro_2M Hadro_DATA_C2M\n\n";
    // Just the two images that ran are named, though the plan for Hadro has four. The empty line
    // ends the header; the ForeignState tests cut the file at that point.
    EXPECT_EQ(read_text(path("h.flash")).substr(0, header.size()), header);
    // The first record sets the upper address half to 0x0220, so the single data byte lands at
    // 0x02200000, past the end of the chip's linear code flash.
    const Outcome outside = run("program Hadro " + write("far.hex", ":020000040220D8\n:0100000001FE\n:00000001FF\n"));
    EXPECT_EQ(outside.status, 1);
    EXPECT_THAT(outside.output, HasSubstr("data at 0x2200000 lies in no memory of Hadro"));
}

class Commands : public Scratch {};

// One chain of state files: programming writes a.flash, the sector erase turns it into b.flash,
// and the chip erase turns that into c.flash. The steps depend on this order, and no step writes
// over the state it reads.
TEST_F(Commands, EraseVerifyReadAndBlankCheckWorkOnTheStateFile) {
    const std::string hex = write("app.hex", app_hex);
    ASSERT_EQ(run("program Hadro_1M " + hex + " --flash-out " + path("a.flash")).status, 0);

    const Outcome verified = run("verify Hadro_1M " + hex + " --flash-in " + path("a.flash"));
    EXPECT_EQ(verified.status, 0) << verified.output;
    EXPECT_THAT(verified.output, HasSubstr("bytes 6 in 2 range(s) verified"));

    // Shows both ways to write a range: a start with a length, and a start with an end that is
    // itself left out, so 0x02020000-0x02020002 is two bytes. Together they cover exactly what
    // app.hex holds, which is why the files can be compared whole.
    const Outcome read = run("read Hadro_1M 0x02010000+4 0x02020000-0x02020002 --flash-in " + path("a.flash") +
                             " --out " + path("back.hex"));
    EXPECT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read_text(path("back.hex")), app_hex) << "what was programmed reads back as the same HEX file";

    // The range spans 192 KB in 12 sectors: eight in the first 64 KB and four of 32 KB from
    // 0x02010000 on. Finding data is reported through status 1, as a failed verify is.
    const Outcome blank = run("blank-check Hadro_1M 0x02000000-0x02030000 --flash-in " + path("a.flash"));
    EXPECT_EQ(blank.status, 1) << blank.output;
    EXPECT_THAT(blank.output, HasSubstr("sectors blank-checked 12, not blank 2: 0x02010000 0x02020000"));

    // A lone address stands for the sector that contains it, so it need not be aligned: 0x02010003
    // erases the sector at 0x02010000.
    const Outcome erased = run("erase Hadro_1M 0x02010003 --flash-in " + path("a.flash") + " --flash-out " + path("b.flash"));
    EXPECT_EQ(erased.status, 0) << erased.output;
    EXPECT_THAT(erased.output, HasSubstr("Hadro_1M on the emulated Hadro: sectors erased 1"));
    // Verify returns the address after the last byte it compared when all is equal, here
    // 0x02010000 + 4. Any other value is a failure, and the tool then looks up the first differing
    // byte, which now reads as erased.
    const Outcome differs = run("verify Hadro_1M " + hex + " --flash-in " + path("b.flash"));
    EXPECT_EQ(differs.status, 1);
    EXPECT_THAT(differs.output, HasSubstr("result: FAILED: Verify(0x02010000) returned 0x00000001 (expected 0x02010004): "
                                          "the flash differs first at 0x02010000 (flash 0xFF, expected 0xDE)"));
    // With no range the whole region is checked: eight sectors in the first 64 KB and thirty of 32
    // KB make 38. The one still holding data shows that the erase before it took no neighbour
    // along.
    const Outcome still = run("blank-check Hadro_1M --flash-in " + path("b.flash"));
    EXPECT_THAT(still.output, HasSubstr("sectors blank-checked 38, not blank 1: 0x02020000"));

    // The option makes a single EraseChip call in place of one call per sector.
    const Outcome chip = run("erase Hadro_1M --chip --flash-in " + path("b.flash") + " --flash-out " + path("c.flash"));
    EXPECT_EQ(chip.status, 0) << chip.output;
    EXPECT_THAT(chip.output, HasSubstr("EraseChip   1 call(s)   all ok"));
    // The record gives EraseChip no time-out: each of the 38 sectors' 3000 ms, four times over.
    EXPECT_THAT(chip.output, HasSubstr("of allowed 456000 ms"));
    // Status 0 is the proof here, since a sector that still held data would give 1, as it did
    // above.
    EXPECT_EQ(run("blank-check Hadro_1M --flash-in " + path("c.flash")).status, 0);
}

// The option is put into the command line as it stands, so an empty one tests the default. The
// summary is a part of the expected report, not the whole of it.
struct KeepCase {
    const char* name;
    const char* option;
    const char* summary;
    std::string at_0x100;  // what the earlier program left at 0x02010100 reads as afterwards
    friend std::ostream& operator<<(std::ostream& out, const KeepCase& c) { return out << c.name; }
};

// The parameter comes from WithParamInterface because Scratch is already a gtest fixture;
// TestWithParam would bring in a second Test base.
class Keep : public Scratch, public ::testing::WithParamInterface<KeepCase> {};

// A sector erased for programming loses nothing the firmware does not replace, unless asked.
TEST_P(Keep, TheRestOfAnErasedSector) {
    // Leaves four bytes at 0x02010100, in the sector that app.hex needs at 0x02010000. The next
    // run has to erase that sector, and these bytes survive just if the tool puts them back.
    ASSERT_EQ(run("program Hadro_1M " + write("other.hex", other_hex) + " --flash-out " + path("before.flash")).status, 0);
    const Outcome outcome = run("program Hadro_1M " + write("app.hex", app_hex) + " --verify " + GetParam().option +
                                " --flash-in " + path("before.flash") + " --read-back " + path("after.bin"));
    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(GetParam().summary));
    // The read-back is the raw region from 0x02000000 on, so an offset in the file is the address
    // less that base: 0x02010100 is found at 0x10100. The size is asserted first because substr
    // throws when it starts past the end.
    const std::string region = read_text(path("after.bin"));
    ASSERT_EQ(region.size(), 0x100000u);
    EXPECT_EQ(region.substr(0x10000, 4), "\xDE\xAD\xBE\xEF");
    EXPECT_EQ(region.substr(0x10100, 4), GetParam().at_0x100);
}

// Just the four bytes of other.hex count as kept, although the rest of both sectors is unwritten
// too: blank bytes are not counted. With the option they are lost and read as 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Cases, Keep,
    ::testing::Values(KeepCase{"ByDefault", "", "sectors erased 2, pages programmed 2, bytes kept 4", "\xCA\xFE\xF0\x0D"},
                      KeepCase{"NotWhenAsked", "--no-keep-unwritten", "pages programmed 2, bytes kept 0",
                               "\xFF\xFF\xFF\xFF"}),
    [](const auto& info) { return std::string(info.param.name); });

class Files : public Scratch {};

// Besides the two placeholders named below, {image} stands for a scratch copy of the Hadro_1M
// image.
struct OverCase {
    const char* name;
    const char* arguments;  // {in} is a state file, {hex} the firmware
    const char* says;
    friend std::ostream& operator<<(std::ostream& out, const OverCase& c) { return out << c.name; }
};

// Takes its parameter through WithParamInterface for the same reason as Keep.
class OutputOverInput : public Scratch, public ::testing::WithParamInterface<OverCase> {};

// An output that names an input is refused before anything runs, and the input stays as it was.
TEST_P(OutputOverInput, IsRefusedAndTheInputKept) {
    const std::string hex = write("app.hex", app_hex);
    ASSERT_EQ(run("program Hadro_1M " + hex + " --flash-out " + path("in.flash")).status, 0);
    // Kept for comparison after the run, since a refusal that came too late would still report the
    // expected text.
    const std::string state_before = read_text(path("in.flash"));
    // A copy of the image, so that a tool that did write over it would not spoil the build's.
    fs::copy_file(std::string(ORVEL_FLASH_DIR) + "/Hadro_1M.FLM", path("Hadro_1M.FLM"));
    std::string arguments = GetParam().arguments;
    // The first pair spells out its type so that the list's type can be deduced; the others
    // convert to it.
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{in}", path("in.flash")}, {"{hex}", hex},
                                     {"{image}", path("Hadro_1M.FLM")}}) {
        // Replaces all occurrences, as most cases name one file twice. The search restarts from
        // the beginning each time, so a value must not contain its own placeholder or the loop
        // would not end.
        for (std::size_t at; (at = arguments.find(key)) != std::string::npos;) arguments.replace(at, key.size(), value);
    }
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(GetParam().says));
    // The report of a run names the entry points it called, so the absence of Init shows that the
    // refusal came before the image was started.
    EXPECT_THAT(outcome.output, Not(HasSubstr("Init")));
    EXPECT_EQ(read_text(path("in.flash")), state_before);
    EXPECT_EQ(read_text(hex), app_hex);
    EXPECT_EQ(read_text(path("Hadro_1M.FLM")), read_text(std::string(ORVEL_FLASH_DIR) + "/Hadro_1M.FLM"));
}

// TwoOutputsOneFile uses a path that does not exist yet, so the clash has to be found without a
// file to look at. The last case asks for a run that would fail anyway, and must still be refused
// for its paths first.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputOverInput,
    ::testing::Values(
        OverCase{"FlashOutOverFlashIn", "program Hadro_1M {hex} --flash-in {in} --flash-out {in}", "is the --flash-in file"},
        OverCase{"ReadBackOverFirmware", "program Hadro_1M {hex} --read-back {hex}", "is the firmware file"},
        OverCase{"FlashOutOverFirmware", "program Hadro_1M {hex} --flash-out {hex}", "is the firmware file"},
        OverCase{"FlashOutOverTheImage", "program {image} {hex} --flash-out {image}", "is the image file"},
        OverCase{"ReadOutOverFlashIn", "read Hadro_1M --flash-in {in} --out {in}", "is the --flash-in file"},
        OverCase{"TwoOutputsOneFile", "program Hadro_1M {hex} --flash-out {in}.x --read-back {in}.x", "name one file"},
        OverCase{"FlashOutOverFlashInFailing", "program Hadro_1M {hex} --erase none --flash-in {in} --flash-out {in}",
                 "is the --flash-in file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Files, AFailedRunLeavesThePreviousOutputsAndSaysWhereThePartialOnesWent) {
    const std::string hex = write("app.hex", app_hex);
    // This state already holds the firmware. The failing run below starts from it with --erase
    // none, so it has to program flash that is not blank.
    ASSERT_EQ(run("program Hadro_1M " + hex + " --flash-out " + path("a.flash")).status, 0);
    // Makes the earlier outputs from a run that succeeds, so there is something to lose when the
    // next run fails.
    ASSERT_EQ(run("program Hadro_1M " + hex + " --flash-out " + path("old.flash") + " --read-back " + path("old.bin")).status, 0);
    const std::string old_state = read_text(path("old.flash"));
    const std::string old_region = read_text(path("old.bin"));
    const Outcome failed = run("program Hadro_1M " + hex + " --erase none --flash-in " + path("a.flash") + " --flash-out " +
                               path("old.flash") + " --read-back " + path("old.bin"));
    EXPECT_EQ(failed.status, 1);
    // The old files must be byte for byte the same; what the failed run left goes beside them
    // under the same names with .partial added.
    EXPECT_EQ(read_text(path("old.flash")), old_state);
    EXPECT_EQ(read_text(path("old.bin")), old_region);
    EXPECT_THAT(failed.output, HasSubstr(path("old.bin") + " is left as it was; the flash as the run left it is in " +
                                         path("old.bin") + ".partial"));
    // Partial describes the run, not the file: the read-back still covers the whole 1 MiB region.
    EXPECT_EQ(read_text(path("old.bin.partial")).size(), 0x100000u);
    EXPECT_TRUE(fs::exists(path("old.flash.partial")));
}

// A write that fails part way (here a file size limit, as a full disk would) leaves the previous file whole.
TEST_F(Files, AWriteThatFailsLeavesThePreviousFileAndNoTemporary) {
    const std::string hex = write("app.hex", app_hex);
    ASSERT_EQ(run("program Hadro_1M " + hex + " --flash-out " + path("state.flash")).status, 0);
    const std::string before = read_text(path("state.flash"));
    // The limited run writes to a second file, because naming the --flash-in file as its output
    // would be refused before anything was written.
    ASSERT_EQ(run("program Hadro_1M " + hex + " --flash-out " + path("state.flash") + "2").status, 0);
    const std::string second = read_text(path("state.flash") + "2");
    // Past the limit the system sends XFSZ, which would kill the tool. Ignoring it in the shell
    // carries over to the program it starts, so the write returns an error that the tool must
    // handle. The limit of 64 blocks is far below the size of the region.
    const Outcome limited = run_in_shell("trap '' XFSZ; ulimit -f 64;", "erase Hadro_1M 0x02010000 --flash-in " +
                                                                            path("state.flash") + " --flash-out " +
                                                                            path("state.flash") + "2");
    EXPECT_EQ(limited.status, 1) << limited.output;
    EXPECT_THAT(limited.output, HasSubstr(path("state.flash") + "2: cannot be written"));
    EXPECT_THAT(limited.output, HasSubstr("the previous file, if any, is left as it was"));
    EXPECT_EQ(read_text(path("state.flash") + "2"), second);
    EXPECT_EQ(read_text(path("state.flash")), before);
    // A raw read-out, whose bytes go out in plain writes.
    ASSERT_EQ(run("read Hadro_1M --flash-in " + path("state.flash") + " --out " + path("region.bin")).status, 0);
    // These bytes come from the programmed state, while the limited read below starts without
    // --flash-in, so a file replaced by mistake would differ in content as well.
    const std::string region = read_text(path("region.bin"));
    const Outcome read_limited = run_in_shell("trap '' XFSZ; ulimit -f 64;", "read Hadro_1M --out " + path("region.bin"));
    EXPECT_EQ(read_limited.status, 1) << read_limited.output;
    EXPECT_THAT(read_limited.output, HasSubstr(path("region.bin") + ": cannot be written (File too large)"));
    EXPECT_EQ(read_text(path("region.bin")), region);
    // Must go before the count below, which expects three files.
    fs::remove(path("region.bin"));
    for (const auto& entry : fs::directory_iterator(path("")))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".XXX"))) << "no temporary file left";
    // Counting finds a leftover under any name, which the pattern check above cannot.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(path(""))) ++files;
    EXPECT_EQ(files, 3u) << "app.hex, state.flash and state.flash2 only";
}

// The placeholder that the test replaces is {dir}, the scratch folder, so a case can pick
// hadro.flash, bare.flash or app.hex from it.
struct StateCase {
    const char* name;
    const char* arguments;  // {in} is Hadro_1M's state file
    const char* says;
    friend std::ostream& operator<<(std::ostream& out, const StateCase& c) { return out << c.name; }
};

class ForeignState : public Scratch, public ::testing::WithParamInterface<StateCase> {};

TEST_P(ForeignState, IsRefusedBeforeAnythingRuns) {
    ASSERT_EQ(run("program Hadro_1M " + write("app.hex", app_hex) + " --flash-out " + path("hadro.flash")).status, 0);
    // The chip model's contents alone, as earlier versions wrote them.
    const std::string state = read_text(path("hadro.flash"));
    // Drops the header by cutting after its empty line; the 2 skips both newlines.
    write("bare.flash", state.substr(state.find("\n\n") + 2));
    std::string arguments = GetParam().arguments;
    // Replaces one occurrence, so a case must contain {dir} exactly once; without it, replace
    // would throw. The 5 is the placeholder's length.
    arguments.replace(arguments.find("{dir}"), 5, path(""));
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 1) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(GetParam().says));
    EXPECT_THAT(outcome.output, Not(HasSubstr("Init")));
}

// OtherVariant shows that a matching chip name is not enough: both images are for Hadro, but the
// state was written with 1 MiB of code flash and Hadro_2M expects 0x1F8000 bytes, so the layouts
// must agree too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ForeignState,
    ::testing::Values(StateCase{"OtherChip", "erase Mivo_DATA --flash-in {dir}hadro.flash",
                                "holds the flash of Hadro (written by Hadro_1M), not of Mivo; nothing was run"},
                      StateCase{"OtherChipByName", "blank-check lorin --flash-in {dir}hadro.flash", "not of Lorin"},
                      StateCase{"OtherVariant", "erase Hadro_2M --flash-in {dir}hadro.flash",
                                "where this chip has code flash at 0x02000000 + 0x1F8000"},
                      StateCase{"NoHeader", "erase Hadro_1M --flash-in {dir}bare.flash", "not a flash state file of this tool"},
                      StateCase{"NotAStateFile", "erase Hadro_1M --flash-in {dir}app.hex", "not a flash state file"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file's name matters as much as its content, since the extension takes part in choosing the
// format. The content is a C string and so cannot hold a zero byte.
struct BaseCase {
    const char* name;
    const char* file;
    const char* content;
    const char* options;
    int status;
    const char* says;
    friend std::ostream& operator<<(std::ostream& out, const BaseCase& c) { return out << c.name; }
};

class FormatOnTheCommandLine : public Scratch, public ::testing::WithParamInterface<BaseCase> {};

// What used to be programmed as raw bytes and reported as success.
TEST_P(FormatOnTheCommandLine, IsReadAsItsFormatOrRefused) {
    expect_outcome(run("program Hadro_1M " + write(GetParam().file, GetParam().content) + " " + GetParam().options),
                   GetParam().status, GetParam().says);
}

// The S3 record's count of 09 covers four address bytes, four data bytes and the checksum, so four
// bytes are programmed. RawNeedsItsExtension and RawByFlag share one content: without an extension
// it is refused, and with --format bin it is placed at the given base, which need not start a
// page.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatOnTheCommandLine,
    ::testing::Values(
        BaseCase{"BaseWithHex", "app.hex", ":020000040201F7\n:04000000DEADBEEFC4\n:00000001FF\n", "--base 0x02000000", 2,
                 "--base places a raw binary; "},
        BaseCase{"SRecord", "app.s19", "S30902010000DEADBEEFBB\nS70502010000F7\n", "", 0,
                 "bytes 4, sectors erased 1, pages programmed 1"},
        BaseCase{"HexWithByteOrderMark", "app.hex", "\xEF\xBB\xBF:020000040201F7\n:04000000DEADBEEFC4\n:00000001FF\n", "", 0,
                 "bytes 4, sectors erased 1"},
        BaseCase{"HexAfterABlankLine", "app.hex", "\n:020000040201F7\n:04000000DEADBEEFC4\n:00000001FF\n", "", 0,
                 "bytes 4, sectors erased 1"},
        BaseCase{"AnyText", "notes.txt", "flash me\n", "", 1, "no Intel HEX, S-record or ELF content"},
        BaseCase{"RawNeedsItsExtension", "blob", "\x01\x02\x03\x04", "", 1, "give --format hex|srec|elf|bin"},
        BaseCase{"RawByFlag", "blob", "\x01\x02\x03\x04", "--format bin --base 0x02000010", 0, "bytes 4, sectors erased 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Memory: the tool keeps no trace of the register accesses, so its peak
// does not grow with the firmware (it grew by about 32 MB per MiB).
TEST_F(Files, PeakMemoryDoesNotGrowWithTheFirmware) {
    std::string megabyte(0x100000, '\0');
    // The first term repeats every 256 bytes; the second adds one more for each 4 KB block. Byte 0
    // is 0 and byte 0x1000 is 1, and no two of the 256 blocks are alike, so verification would
    // notice a page in the wrong place.
    for (std::size_t i = 0; i < megabyte.size(); ++i) megabyte[i] = static_cast<char>(i * 7 + (i >> 12));
    // 0x2000 bytes are one page, as the large run's 1048576 bytes in 128 pages show, so the two
    // runs differ by a factor of 128 in firmware.
    const Outcome small = run("program Hadro_1M " + write("small.bin", megabyte.substr(0, 0x2000)) + " --verify");
    const Outcome large = run("program Hadro_1M " + write("large.bin", megabyte) + " --verify");
    ASSERT_EQ(small.status, 0) << small.output;
    ASSERT_EQ(large.status, 0) << large.output;
    EXPECT_THAT(large.output, HasSubstr("bytes 1048576, sectors erased 38, pages programmed 128"));
    EXPECT_LE(large.peak_rss_kib, 25 * 1024) << "1 MiB program and verify";
    // Taking the difference cancels what the tool needs in both runs. The 6 MiB allow for buffers
    // that hold the firmware, but not for a record that grows with the register accesses.
    EXPECT_LE(large.peak_rss_kib - small.peak_rss_kib, 6 * 1024) << "beyond a few copies of the firmware itself";
}

}  // namespace
