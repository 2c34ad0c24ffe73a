/*
 * Checks the recall list, a doubly linked chain of text entries walked from the newest to the
 * oldest. The list lives outside the fixture, so the fixture empties it before and after each
 * test. Tests fill it through appendRecall, addRecall or replaceNewestRecall and then mostly
 * compare the whole chain through texts(), which also verifies the back links.
 */
#include "state/recall_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelk {
namespace {

class RecallListTest : public ::testing::Test {
  protected:
    void SetUp() override { resetRecall(); }
    void TearDown() override { resetRecall(); }

    // Texts newest first, checking that the links agree in both directions.
    static std::vector<std::string> texts() {
        std::vector<std::string> out;
        RecallEntry *newer = nullptr;
        // `newer` trails `e` by one step and starts null, so the newest entry must have a null
        // newer link.
        for (RecallEntry *e = newestRecall(); e != nullptr; e = e->older) {
            EXPECT_EQ(e->newer, newer);
            out.push_back(e->text);
            newer = e;
        }
        return out;
    }
};

TEST_F(RecallListTest, AppendedLinesComeNewestFirst) {
    EXPECT_EQ(newestRecall(), nullptr);
    for (const char *t : {"ls", "cd", "cd", "dir"})
        ASSERT_EQ(appendRecall(t), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"dir", "cd", "cd", "ls"}));
}

TEST_F(RecallListTest, AddTakesTheCurrentLineWhenNoTextIsGivenAndRestartsTheWalk) {
    appendRecall("old");
    RecallEntry *pos = newestRecall();
    ASSERT_EQ(addRecall(pos, nullptr, "typed line"), 0);
    EXPECT_EQ(pos, nullptr);
    pos = newestRecall();
    ASSERT_EQ(addRecall(pos, "given", "ignored"), 0);
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(texts(), (std::vector<std::string>{"given", "typed line", "old"}));
}

TEST_F(RecallListTest, ReplaceOnAnEmptyListMakesTheOnlyEntry) {
    ASSERT_EQ(replaceNewestRecall("expanded"), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"expanded"}));
}

TEST_F(RecallListTest, ReplaceKeepsThePositionAndAWalkPointerStaysValid) {
    appendRecall("first");
    appendRecall("!!");
    RecallEntry *walk = newestRecall(); // the editor's position while a hot key runs
    // The new text equals the older entry's, yet the two are not merged, and the newest entry
    // keeps its address, so `walk` can still be followed.
    ASSERT_EQ(replaceNewestRecall("first"), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{"first", "first"}));
    EXPECT_EQ(walk, newestRecall());
    EXPECT_STREQ(walk->text, "first");
    ASSERT_NE(walk->older, nullptr);
    EXPECT_STREQ(walk->older->text, "first");
}

TEST_F(RecallListTest, ReplacementsOfEverySizeLeaveExactlyTheNewText) {
    appendRecall("older");
    appendRecall("medium text");
    // The lengths run 7, 0, 37, 11, 1 and 38 after an initial 11, so the entry shrinks, empties
    // and outgrows its longest earlier text while "older" stays behind it.
    for (const char *text : {"shorter", "", "a much longer text than any before it", "medium text",
                             "x", "a much longer text than any before it!"}) {
        ASSERT_EQ(replaceNewestRecall(text), 0);
        EXPECT_EQ(texts(), (std::vector<std::string>{text, "older"}));
    }
    // The newest text itself, or a part of it, as the new text.
    ASSERT_EQ(replaceNewestRecall(newestRecall()->text + 2), 0);
    // The source pointer lay inside the entry being replaced, so its text had to survive until it
    // was copied; skipping two characters drops the leading "a ".
    EXPECT_STREQ(newestRecall()->text, "much longer text than any before it!");
    ASSERT_EQ(replaceNewestRecall(newestRecall()->text), 0);
    EXPECT_STREQ(newestRecall()->text, "much longer text than any before it!");
}

TEST_F(RecallListTest, ResetEmptiesTheList) {
    appendRecall("a");
    appendRecall("b");
    resetRecall();
    EXPECT_EQ(newestRecall(), nullptr);
    appendRecall("c");
    EXPECT_EQ(texts(), (std::vector<std::string>{"c"}));
}

} // namespace
} // namespace trelk
