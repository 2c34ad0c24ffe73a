/*
 * Checks the table of message texts and the functions that print from it. Some tests look a text
 * up by its code. Others replace texts, from a file or one at a time, and look them up or report
 * them again. The report tests redirect standard error, to a capture, a real file or a recording
 * stream, and compare exactly what arrives there. The table outlives a single test, so the fixture
 * resets it after each one.
 */
#include "files/message_file.h"
#include "foundation/messages.h"
#include "platform/drives.h"

#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace trelk {
namespace {

class Messages : public ::testing::Test {
  protected:
    // Replaced texts would otherwise leak into later tests in the same process, such as those that
    // expect the built-in text of code 0.
    void TearDown() override { resetMessages(); }
};

TEST_F(Messages, ReportPutsEachContextBeforeTheMessage) {
    testing::internal::CaptureStderr();
    reportError(ERR_CANT_OPEN_OUTPUT, "trelk");
    reportError(ERR_AMBIGUOUS_REDIRECT);
    reportError(ERR_NO_SUCH_ALIAS, "trelk", "unalias");
    // A null context ends the list, so the "ignored" after it is not printed.
    reportError(ERR_FILE_EXISTS, "a", static_cast<const char *>(nullptr), "ignored");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "trelk: Can't open output-redirect/pipe.\n"
                                                      "Ambiguous Output Redirect\n"
                                                      "trelk: unalias: No such alias.\n"
                                                      "a: File exists.\n");
}

// Both streams into one file, as "> log 2>&1" puts them: a message comes
// after what standard output holds (a prompt waiting for the line after it).
TEST_F(Messages, ReportComesAfterWhatStandardOutputHolds) {
    test::TempDir tmp;
    std::string path = tmp.file("both");
    // Text still buffered from earlier must go out before descriptors 1 and 2 change, or it would
    // land in the file under test.
    std::fflush(stdout);
    std::fflush(stderr);
    int savedOut = dup(1);
    int savedErr = dup(2);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Both descriptors are duplicates of one open file and share its offset, so writes through
    // either follow each other instead of overwriting.
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
    // With no newline this text can still sit in stdout's buffer when the report is made; the
    // expected order holds only if it reaches the file first.
    std::fputs("C:/>", stdout);
    reportError(ERR_NO_SUCH_ALIAS, "unalias");
    std::fputs("after\n", stdout);
    reportText("Broken pipe", "ls");
    // Whatever stdout still holds must be written while descriptor 1 is the file, before the saved
    // descriptors come back.
    std::fflush(stdout);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    EXPECT_EQ(test::readFile(path), "C:/>unalias: No such alias.\nafter\nls: Broken pipe\n");
}

// Write callback for fopencookie: each call adds one element, so the vector's size is the number
// of writes. Returning the full size tells stdio that nothing is left over.
ssize_t recordWrite(void *writes, const char *data, size_t size) {
    static_cast<std::vector<std::string> *>(writes)->emplace_back(data, size);
    return static_cast<ssize_t>(size);
}

// One write for the whole message: another writer on the same file (a
// program in the background) cannot land in the middle of it.
TEST_F(Messages, AReportIsOneWrite) {
    std::vector<std::string> writes;
    cookie_io_functions_t io = {nullptr, recordWrite, nullptr, nullptr};
    FILE *recorder = fopencookie(&writes, "w", io);
    ASSERT_NE(recorder, nullptr);
    // Without a buffer, stdio cannot gather several small writes into one and hide a report sent
    // in pieces.
    std::setvbuf(recorder, nullptr, _IONBF, 0);
    std::fflush(stderr);
    FILE *saved = stderr;
    stderr = recorder;
    reportError(ERR_NO_SUCH_ALIAS, "trelk", "unalias");
    // A long text has to arrive in one piece too, not just a short one.
    reportText(std::string(2000, 'x').c_str(), "long");
    stderr = saved;
    std::fclose(recorder);
    EXPECT_EQ(writes, (std::vector<std::string>{"trelk: unalias: No such alias.\n",
                                                "long: " + std::string(2000, 'x') + "\n"}));
}

TEST_F(Messages, EveryCodeHasItsText) {
    EXPECT_STREQ(messageText(0), "Cannot find the specified drive.");
    EXPECT_STREQ(messageText(1), "Too near terminate charactor.");
    EXPECT_STREQ(messageText(18), "Bad %HOME% directory.");
    EXPECT_STREQ(messageText(28), "Not available in REXX Script");
    EXPECT_STREQ(messageText(32), "Not found CMD.EXE");
    EXPECT_STREQ(messageText(37), "File exists.");
    for (int code = 0; code < MESSAGE_COUNT; ++code)
        EXPECT_GT(strlen(messageText(code)), 0u) << code;
    // A code outside the table is a fault of the shell's own.
    EXPECT_STREQ(messageText(MESSAGE_COUNT), "Trelk's internal error.");
    EXPECT_STREQ(messageText(-1), "Trelk's internal error.");
}

TEST_F(Messages, FileReplacesTextsInCodeOrderSkippingCommentsAndEmptyLines) {
    test::TempDir dir;
    // The comment and the empty line use up no code. "A" becomes code 0, and the caret joins "B"
    // and "C" into "BC" for code 1. The last line has no newline and is not counted, so the result
    // is 2.
    std::string path = dir.write("msgs", "# replacements\n\nA\nB^\nC\nlast without newline");
    EXPECT_EQ(loadMessages(path.c_str()), 2);
    EXPECT_STREQ(messageText(0), "A");
    EXPECT_STREQ(messageText(1), "BC");
    EXPECT_STREQ(messageText(2), "Trelk's internal error.");
    // A second file overwrites only the codes it reaches.
    std::string second = dir.write("second", "X\n");
    EXPECT_EQ(loadMessages(second.c_str()), 1);
    EXPECT_STREQ(messageText(0), "X");
    EXPECT_STREQ(messageText(1), "BC");
}

TEST_F(Messages, FileNameIsAShellPath) {
    test::TempDir dir;
    dir.write("msgs", "Drive text.\n");
    platform::initDrives(("M=" + dir.path()).c_str());
    int lines = loadMessages("M:\\msgs");
    // The fixture resets only the messages, so the drive mapping has to be undone here.
    platform::resetDrives();
    EXPECT_EQ(lines, 1);
    EXPECT_STREQ(messageText(0), "Drive text.");
}

TEST_F(Messages, MissingFileChangesNothing) {
    EXPECT_EQ(loadMessages("/nonexistent/dir/messages"), -1);
    EXPECT_STREQ(messageText(0), "Cannot find the specified drive.");
}

TEST_F(Messages, ReplacementIsUsedByEveryLaterReport) {
    setMessage(ERR_TOO_FEW_ARGUMENTS, "Need more.");
    // Codes run from 0 to MESSAGE_COUNT - 1; setting one on either side of that range has no
    // effect.
    setMessage(MESSAGE_COUNT, "ignored");
    setMessage(-1, "ignored");
    testing::internal::CaptureStderr();
    reportError(ERR_TOO_FEW_ARGUMENTS, "source");
    reportError(ERR_TOO_FEW_ARGUMENTS, "trelk -g");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "source: Need more.\ntrelk -g: Need more.\n");
}

TEST_F(Messages, HugeAndBinaryMessageFilesAreSafe) {
    test::TempDir dir;
    std::string lines;
    for (int i = 0; i < 10000; ++i)
        lines += "message " + std::to_string(i) + "\n";
    std::string many = dir.write("many", lines);
    EXPECT_EQ(loadMessages(many.c_str()), 10000);
    EXPECT_STREQ(messageText(37), "message 37");

    // Every byte but the line ends and the caret comes through as it is; a
    // NUL ends a text; a CR only counts as part of the line end before LF.
    std::string everyByte;
    // Starting at 1 leaves out NUL, which would end the text early, and keeps '#' away from the
    // front, where it would mark a comment.
    for (int b = 1; b < 256; ++b)
        if (b != '\n' && b != '\r' && b != '^')
            everyByte += static_cast<char>(b);
    // The explicit length 6 keeps the bytes after the NUL, which a plain literal would lose. In
    // "x\r\r\n" only the second CR belongs to the line end, which leaves "x\r".
    std::string binary = everyByte + "\n" + std::string("ab\0cd\n", 6) + "x\r\r\n";
    std::string bin = dir.write("binary", binary);
    EXPECT_EQ(loadMessages(bin.c_str()), 3);
    EXPECT_EQ(std::string(messageText(0)), everyByte);
    EXPECT_STREQ(messageText(1), "ab");
    EXPECT_STREQ(messageText(2), "x\r");
    EXPECT_STREQ(messageText(3), "message 3"); // still from the first file
}

} // namespace
} // namespace trelk
