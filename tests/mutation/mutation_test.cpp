// SPDX-License-Identifier: Apache-2.0
// The mutant table's format, how an entry is placed in and applied to a
// source file, and how a test run's progress is read.
#include <gtest/gtest.h>

#include "mutant_table.hpp"
#include "suite_run.hpp"

namespace orvel::mutation {
namespace {

constexpr std::string_view table = R"(# comment
file: drivers/a.cpp

- Wait_us(15);
+ Wait_us(14);

-     first();
-     second();
+     second();
+     first();
equivalent: both registers are written before either is read

file: frame/b.hpp
- return 1;
)";

TEST(MutantTable, EntriesWithTheirFileLinesAndReason) {
    const std::vector<Mutant> mutants = parse_table(table);
    // ASSERT rather than EXPECT: with fewer entries the indexing below would run past the vector.
    ASSERT_EQ(mutants.size(), 3u);
    EXPECT_EQ(mutants[0].file, "drivers/a.cpp");
    EXPECT_EQ(mutants[0].original, "Wait_us(15);");
    EXPECT_EQ(mutants[0].replacement, "Wait_us(14);");
    EXPECT_FALSE(mutants[0].equivalent);
    // Comment, "file:" and blank lines count too, which puts the first "-" line at 4.
    EXPECT_EQ(mutants[0].table_line, 4u);

    // Five spaces follow each marker in the table; one belongs to the format and four to the text.
    EXPECT_EQ(mutants[1].original, "    first();\n    second();");
    EXPECT_EQ(mutants[1].replacement, "    second();\n    first();");
    EXPECT_EQ(mutants[1].equivalent, "both registers are written before either is read");

    EXPECT_EQ(mutants[2].file, "frame/b.hpp");
    EXPECT_EQ(mutants[2].replacement, "") << "no \"+\" line: the original is deleted";
}

TEST(MutantTable, MalformedTablesNameTheLine) {
    EXPECT_THROW(parse_table("- x\n"), TableError) << "no file";
    EXPECT_THROW(parse_table("file: a\n+ x\n"), TableError) << "no original";
    EXPECT_THROW(parse_table("file: a\n- x\n+ y\n- z\n"), TableError) << "original after the mutant";
    EXPECT_THROW(parse_table("file: a\n- x\nequivalent:\n"), TableError) << "no reason";
    try {
        parse_table("file: a\n\n- x\nwhat\n");
        FAIL();
    } catch (const TableError& e) {
        EXPECT_NE(std::string(e.what()).find("line 4"), std::string::npos) << e.what();
    }
}

TEST(MutantTable, TheOriginalMustOccurExactlyOnce) {
    Mutant mutant;
    mutant.file = "a.cpp";
    mutant.original = "b = 2;";
    mutant.replacement = "b = 3;";
    const Placement at = place(mutant, "a = 1;\nb = 2;\nc = 3;\n");
    ASSERT_TRUE(at.placed());
    EXPECT_EQ(at.line, 2u);
    EXPECT_EQ(apply(mutant, at, "a = 1;\nb = 2;\nc = 3;\n"), "a = 1;\nb = 3;\nc = 3;\n");

    EXPECT_FALSE(place(mutant, "a = 1;\n").placed());
    // Two matches must fail just as none does, since the entry would not say which one to change.
    EXPECT_FALSE(place(mutant, "b = 2;\nb = 2;\n").placed());
}

TEST(MutantTable, OneLineForPeople) {
    EXPECT_EQ(one_line("    first();\n    second();"), "first(); / second();");
    EXPECT_EQ(one_line(""), "(nothing)");
}

TEST(SuiteRun, TestsAreFollowedThroughTheirGoogleTestLines) {
    // The slashes of a parameterised test belong to its name and must survive, since the name is
    // later used in a filter.
    EXPECT_EQ(started_test("[ RUN      ] EveryImage/FullCycle.EraseProgramVerifyBlankCheck/Hemli_1M"),
              "EveryImage/FullCycle.EraseProgramVerifyBlankCheck/Hemli_1M");
    EXPECT_EQ(started_test("[       OK ] Suite.Test (3 ms)"), "");
    EXPECT_TRUE(reports_failure("[  FAILED  ] Suite.Test (12 ms)"));
    // The marker counts only at the start of a line, so a test's own output may quote it.
    EXPECT_FALSE(reports_failure("expected 1, got 0 [  FAILED  ]"));
}

}  // namespace
}  // namespace orvel::mutation
