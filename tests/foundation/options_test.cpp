/*
 * Checks that options can be set by name and that a reset restores their start values. setOption
 * writes to the same opt variables that the rows of optionTable point to, so tests can read a
 * change either way. These variables are global, hence the reset after each test.
 */
#include "foundation/options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace trelk {
namespace {

class Options : public ::testing::Test {
  protected:
    void TearDown() override { resetOptions(); }
};

TEST_F(Options, SetByNameWithoutRegardToCaseAndUnknownNamesAreRefused) {
    resetOptions();
    EXPECT_EQ(opt::noclobber, 0);
    EXPECT_EQ(setOption("NoClobber", true), 0);
    EXPECT_EQ(opt::noclobber, 1);
    EXPECT_EQ(setOption("noclobber", false), 0);
    EXPECT_EQ(opt::noclobber, 0);
    EXPECT_EQ(setOption("no_such_option", true), -1);
    EXPECT_EQ(setOption("", true), -1);
    // The one option that holds a character.
    EXPECT_EQ(opt::complete_tail_slash, '\\');
    setOption("complete_tail_slash", true);
    EXPECT_EQ(opt::complete_tail_slash, '/');
}

TEST_F(Options, ResetGivesEveryOptionItsStartValueAgain) {
    resetOptions();
    std::map<std::string, int> start;
    // A row with a null name ends the table.
    for (const OptionRow *row = optionTable(); row->name != nullptr; ++row)
        start[row->name] = *row->variable;
    // The map counts distinct names, so a name listed twice would lower the number; a new option
    // has to raise it.
    EXPECT_EQ(start.size(), 35u);
    EXPECT_EQ(start["amp_start"], 1);
    EXPECT_EQ(start["amp_detach"], 0);
    for (const OptionRow *row = optionTable(); row->name != nullptr; ++row) {
        // Asking optionIsOn instead of negating the variable also suits complete_tail_slash, which
        // holds a character. Every value must differ from its start here, or the check after the
        // reset would prove nothing.
        setOption(row->name, !optionIsOn(*row));
        EXPECT_NE(*row->variable, start[row->name]) << row->name;
    }
    resetOptions();
    for (const OptionRow *row = optionTable(); row->name != nullptr; ++row)
        EXPECT_EQ(*row->variable, start[row->name]) << row->name;
}

} // namespace
} // namespace trelk
