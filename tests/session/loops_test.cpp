// The prompt the read loops show: its template and its expansion.

#include "session/loops.h"

#include "files/current_directory.h"
#include "foundation/reset.h"
#include "platform/environment.h"
#include "state/variables.h"

#include <gtest/gtest.h>

#include <string>

namespace trelk {
namespace {

TEST(NextPrompt, ExpandsTheChosenTemplate) {
    char cwd[CURRENT_DIRECTORY_SIZE];
    current_directory(cwd);
    std::string dir = cwd;
    trelk::platform::unsetEnv("TRELKPROMPT");
    trelk::platform::unsetEnv("PROMPT");
    resetVariables();
    prompt_result prompt = nextPrompt();
    EXPECT_EQ(prompt.text, dir + ">");
    EXPECT_EQ(prompt.status_drawn, 0);
    setVariable("TRELKPROMPT", "[$P] $G$I");
    prompt = nextPrompt();
    EXPECT_EQ(prompt.status_drawn, 1);
    EXPECT_EQ(prompt.text.rfind("\x1b[1A\x1b[1B[" + dir + "] >", 0), 0u) << prompt.text;
    // One result used again for line after line, as the piped loop does:
    // each prompt replaces all of the last, the longer and the shorter.
    struct Case {
        const char *templateText;
        std::string text;
        unsigned char drawn;
    } cases[] = {{"a long prompt of many words>", "a long prompt of many words>", 0},
                 {"$G$I", "", 1},
                 {"$G", ">", 0},
                 {"$P$G", dir + ">", 0}};
    for (const Case &c : cases) {
        setVariable("TRELKPROMPT", c.templateText);
        nextPrompt(prompt);
        if (c.drawn)
            EXPECT_EQ(prompt.text.rfind("\x1b[1A\x1b[1B>", 0), 0u) << prompt.text;
        else
            EXPECT_EQ(prompt.text, c.text);
        EXPECT_EQ(prompt.status_drawn, c.drawn) << c.templateText;
    }
    resetVariables();
}

TEST(PromptTemplate, ShellVariableThenTrelkpromptThenPrompt) {
    trelk::platform::unsetEnv("TRELKPROMPT");
    trelk::platform::unsetEnv("PROMPT");
    resetVariables();
    EXPECT_STREQ(promptTemplate(), "$p$g");
    trelk::platform::setEnv("PROMPT", "p>");
    EXPECT_STREQ(promptTemplate(), "p>");
    trelk::platform::setEnv("TRELKPROMPT", "t>");
    EXPECT_STREQ(promptTemplate(), "t>");
    setVariable("PROMPT", "shell>");
    EXPECT_STREQ(promptTemplate(), "t>");
    setVariable("TRELKPROMPT", "own>");
    EXPECT_STREQ(promptTemplate(), "own>");
    // Reassigned under the remembered one, also behind the environment
    // calls' back by a library that says so.
    setVariable("TRELKPROMPT", "mine>");
    EXPECT_STREQ(promptTemplate(), "mine>");
    setVariable("TRELKPROMPT", nullptr);
    ::setenv("TRELKPROMPT", "library>", 1);
    trelk::platform::noticeEnvironmentChanges();
    EXPECT_STREQ(promptTemplate(), "library>");
    resetVariables();
    trelk::platform::unsetEnv("TRELKPROMPT");
    trelk::platform::unsetEnv("PROMPT");
}

} // namespace
} // namespace trelk
