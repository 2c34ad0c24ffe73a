/*
 * Parses one command line and runs its first command through a given handler or its built-in table
 * row, collecting the result and both captured streams.
 */
#include "support/builtin_run.h"

#include "command/builtin_table.h"
#include "command/lexer.h"

#include <gtest/gtest.h>

namespace trelk::test {

Outcome runBuiltinLine(const std::string &line, BuiltinHandler handler) {
    Outcome o;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        Parameter param(line.c_str());
        parse(param);
        if (handler != nullptr) {
            o.result = handler(nullptr, param);
        } else {
            // A line without words skips the lookup, so words[0] is not read and the result is
            // -99.
            const Command *row = param.argc > 0 ? findBuiltin(param.words[0]) : nullptr;
            o.result = row ? runBuiltin(nullptr, param, *row) : -99;
        }
    } // closes a redirected stream
    o.err = ::testing::internal::GetCapturedStderr();
    o.out = ::testing::internal::GetCapturedStdout();
    return o;
}

} // namespace trelk::test
