#pragma once
// An editor writing to memory and reading its keys from a string, with the
// tables, options and lists at their start-up state.

#include "editor/bindings.h"
#include "editor/keyboard.h"
#include "editor/shell_editor.h"
#include "foundation/multibyte.h"
#include "foundation/options.h"
#include "foundation/reset.h"
#include "platform/code_page.h"
#include "platform/console.h"
#include "platform/environment.h"
#include "platform/terminal.h"
#include "state/recall_list.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace trelk::test {

class EditorFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        // What is killed and yanked goes through a clipboard file of the
        // test's own, never the user's.
        keepEnv("XDG_RUNTIME_DIR", runtime.path());
        keepEnv("TRELKCLIPBOARD", "file");
        installTrelkSet();
        keepTerminalModes(true); // leave the test's own terminal alone
        platform::unsetEnv("TRELKMARKCOLOR");
        platform::consoleKeys().setSource(fromKeys, this);
        screen = open_memstream(&screenBytes, &screenSize);
        shell = std::make_unique<Shell>(screen);
    }

    void TearDown() override {
        shell.reset();
        std::fclose(screen);
        std::free(screenBytes);
        platform::consoleKeys().setSource(nullptr, nullptr);
        resetProcessState();
        platform::unsetEnv("TRELKMARKCOLOR");
        for (const auto &[name, value] : savedEnv)
            if (value.first)
                platform::setEnv(name.c_str(), value.second.c_str());
            else
                platform::unsetEnv(name.c_str());
    }

    // Sets the variable for the test's length.
    void keepEnv(const std::string &name, const std::string &value) {
        const char *old = std::getenv(name.c_str());
        savedEnv.emplace(name, std::make_pair(old != nullptr, old ? std::string(old) : ""));
        platform::setEnv(name.c_str(), value.c_str());
    }

    // The keys that nextKey reads from now on; `chunk` bytes per read.
    void keys(const std::string &bytes, int chunk = 1 << 20) {
        platform::consoleKeys().setSource(fromKeys, this);
        keyBytes = bytes;
        keyPos = 0;
        chunkSize = chunk;
    }

    // Reads one screen line from the keys.
    int readKeys(const std::string &bytes) {
        keys(bytes);
        return readOneLine(*shell, "> ");
    }

    std::string text() const {
        return std::string(shell->line, static_cast<size_t>(shell->length));
    }
    std::string cellKinds() const {
        std::string k;
        for (int i = 0; i < shell->length; ++i)
            k += static_cast<char>('0' + shell->kinds[i]);
        return k;
    }

    void useShiftJis() {
        setLeadByteRanges(platform::leadByteRanges(932));
        setUtf8Characters(false);
    }
    void useUtf8() {
        setLeadByteRanges(nullptr);
        setUtf8Characters(true);
        setCodePointColumns(platform::codePointColumns);
    }

    FILE *screen = nullptr;
    char *screenBytes = nullptr;
    size_t screenSize = 0;
    std::unique_ptr<Shell> shell;

  private:
    RuntimeDir runtime;
    std::map<std::string, std::pair<bool, std::string>> savedEnv;

    static int fromKeys(void *context, unsigned char *buf, int size, int) {
        auto *self = static_cast<EditorFixture *>(context);
        if (self->keyPos >= self->keyBytes.size())
            return -1; // the end of the input
        size_t n = std::min({static_cast<size_t>(size), static_cast<size_t>(self->chunkSize),
                             self->keyBytes.size() - self->keyPos});
        std::memcpy(buf, self->keyBytes.data() + self->keyPos, n);
        self->keyPos += n;
        return static_cast<int>(n);
    }

    std::string keyBytes;
    size_t keyPos = 0;
    int chunkSize = 1 << 20;
};

} // namespace trelk::test
