// The clipboard's host side: the private file, and desktop tools that
// work, fail or hang (stand-ins written as small scripts).

#include "platform/clipboard.h"
#include "platform/environment.h"
#include "support/support.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace trelk::platform {
namespace {

// Passes text through setClipboardText and getClipboardText inside a temporary runtime directory,
// away from the user's own clipboard. SetUp saves the environment variables it is about to change
// and clears those that point to a desktop, so the file trelk/clipboard is the store; a test
// brings in a tool by writing bin/xclip and setting DISPLAY. TearDown puts the variables back,
// because the environment belongs to the whole process and later tests would see the changes.
class Clipboard : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *name :
             {"XDG_RUNTIME_DIR", "TRELKCLIPBOARD", "DISPLAY", "WAYLAND_DISPLAY", "PATH"}) {
            const char *value = getEnv(name);
            // Unset and empty are different states, so the flag records which one it was; TearDown
            // then unsets the variable instead of leaving it empty.
            saved.push_back({name, value ? value : "", value != nullptr});
        }
        setEnv("XDG_RUNTIME_DIR", dir.path().c_str());
        unsetEnv("TRELKCLIPBOARD");
        unsetEnv("DISPLAY");
        unsetEnv("WAYLAND_DISPLAY");
        // The temporary bin comes first, so a script written there is found before an installed
        // tool; the system directories stay because the scripts call cat and sleep.
        setEnv("PATH", (dir.file("bin") + ":/usr/bin:/bin").c_str());
    }
    void TearDown() override {
        for (const Saved &s : saved) {
            if (s.set)
                setEnv(s.name.c_str(), s.value.c_str());
            else
                unsetEnv(s.name.c_str());
        }
    }
    std::string fileText() { return test::readFile(dir.file("trelk/clipboard")); }
    int modeOf(const std::string &path) {
        struct stat st;
        // The mask drops the file type bits and keeps the permissions; -1 for a failed stat can
        // match no expected mode.
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }

    struct Saved {
        std::string name, value;
        bool set;
    };
    std::vector<Saved> saved;
    test::TempDir dir;
};

TEST_F(Clipboard, PrivateFileKeepsEveryByte) {
    std::string big(3u << 20, 'x');
    // 997 shares no factor with 256, so the values i % 256 run through all 256 bytes in the first
    // 256 steps.
    for (std::size_t i = 0; i < big.size(); i += 997)
        big[i] = static_cast<char>(i % 256); // NUL and every other byte
    for (const std::string &text : {std::string("one\r\ntwo"), std::string("a\0b", 3), big}) {
        ASSERT_TRUE(setClipboardText(text.data(), text.size()));
        std::string back;
        ASSERT_TRUE(getClipboardText(back));
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes; the two sizes are
        // shown instead.
        EXPECT_TRUE(back == text) << back.size() << " bytes back of " << text.size();
    }
    EXPECT_EQ(modeOf(dir.file("trelk")), 0700);
    EXPECT_EQ(modeOf(dir.file("trelk/clipboard")), 0600);
}

TEST_F(Clipboard, ReadsBackNoMoreThanTheLimit) {
    std::string huge(CLIPBOARD_LIMIT + 1000, 'y');
    ASSERT_TRUE(setClipboardText(huge.data(), huge.size()));
    std::string back;
    ASSERT_TRUE(getClipboardText(back));
    EXPECT_EQ(back.size(), CLIPBOARD_LIMIT);
}

TEST_F(Clipboard, DirectoryOrFileOpenToOthersIsNotUsed) {
    ASSERT_TRUE(setClipboardText("secret", 6));
    std::string back;
    ::chmod(dir.file("trelk/clipboard").c_str(), 0644);
    EXPECT_FALSE(getClipboardText(back));
    ::chmod(dir.file("trelk/clipboard").c_str(), 0600);
    ::chmod(dir.file("trelk").c_str(), 0755);
    EXPECT_FALSE(getClipboardText(back));
    EXPECT_FALSE(setClipboardText("other", 5));
    // Read directly, not through the clipboard calls, to show that the refused write left the
    // earlier text in place.
    EXPECT_EQ(fileText(), "secret");
    ::chmod(dir.file("trelk").c_str(), 0700);
    // Not a directory at all.
    test::TempDir other;
    setEnv("XDG_RUNTIME_DIR", other.path().c_str());
    other.write("trelk", "");
    EXPECT_FALSE(setClipboardText("x", 1));
}

TEST_F(Clipboard, DesktopToolGetsTheTextWithFixedArguments) {
    // A stand-in xclip: its arguments and its input go to files; reading
    // gives back what was stored.
    std::string log = dir.file("args"), store = dir.file("store");
    // The script appends one line of arguments per call, then stores its input if they end in -in
    // and prints the store otherwise.
    dir.write("bin/xclip",
              "#!/bin/sh\necho \"$*\" >> '" + log + "'\n" + "case \"$*\" in *-in) cat > '" + store +
                  "' ;; *) cat '" + store + "' ;; esac\n",
              0755);
    setEnv("DISPLAY", ":77");
    ASSERT_TRUE(setClipboardText("from shell", 10));
    EXPECT_EQ(test::readFile(store), "from shell");
    std::string back;
    ASSERT_TRUE(getClipboardText(back));
    EXPECT_EQ(back, "from shell");
    EXPECT_EQ(test::readFile(log), "-selection clipboard -in\n-selection clipboard -out\n");
    // The file is used only when forced.
    setEnv("TRELKCLIPBOARD", "file");
    ASSERT_TRUE(setClipboardText("to file", 7));
    EXPECT_EQ(fileText(), "to file");
    EXPECT_EQ(test::readFile(store), "from shell");
}

TEST_F(Clipboard, ToolThatHangsOrFailsFallsBackToTheFileInBoundedTime) {
    setEnv("DISPLAY", ":77");
    // In turn: a tool that never reads its input, one that fails at once, and one that takes all
    // the input but does not end. With exec, sleep replaces the shell rather than running as its
    // child.
    for (const char *body : {"exec sleep 60\n", "exit 1\n", "cat > /dev/null; exec sleep 60\n"}) {
        dir.write("bin/xclip", std::string("#!/bin/sh\n") + body, 0755);
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(setClipboardText("kept", 4)) << body;
        std::string back;
        EXPECT_TRUE(getClipboardText(back)) << body;
        EXPECT_EQ(back, "kept") << body;
        auto took = std::chrono::steady_clock::now() - start;
        // One set and one get may each wait out the tool's time, hence twice the limit, plus 1.5
        // seconds of slack; that is the margin for a slow machine.
        EXPECT_LT(took, std::chrono::milliseconds(2 * CLIPBOARD_TOOL_TIME + 1500)) << body;
    }
}

} // namespace
} // namespace trelk::platform
