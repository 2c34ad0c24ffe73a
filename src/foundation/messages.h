#pragma once
// Numbered messages. Callers name an error by its code and may put context
// words in front ("trelk: alias: ..."); the texts can be replaced at run time
// from a message file, the codes stay fixed.

#include <cstdio>

namespace trelk {

enum ErrorCode {
    ERR_NO_DRIVE = 0,
    ERR_NEAR_TERMINATOR = 1,
    ERR_INTERNAL = 2,
    ERR_CANT_REMOVE = 3,
    ERR_CANT_MKDIR = 4,
    ERR_WRITE_SUBJECT = 5,
    ERR_WRITE_COMMENTS = 6,
    ERR_BAD_KEY_NAME = 7,
    ERR_BAD_KEYSET_NAME = 8,
    ERR_BAD_FUNCTION_NAME = 9,
    ERR_LONG_VARIABLE_NAME = 10,
    ERR_INPUT_REDIRECT = 11,
    ERR_BAD_VARIABLE_NAME = 12,
    ERR_CANT_OPEN_OUTPUT = 13,
    ERR_TOO_FEW_ARGUMENTS = 14,
    ERR_TOO_MANY_NESTING = 15,
    ERR_NO_SUCH_FILE = 16,
    ERR_NO_SUCH_ALIAS = 17,
    ERR_BAD_HOME = 18,
    ERR_NO_SUCH_DIRECTORY = 19,
    ERR_UNKNOWN_OPTION = 20,
    ERR_DIR_STACK_EMPTY = 21,
    ERR_NO_SUCH_FILE_OR_DIRECTORY = 22,
    ERR_NO_CURRENT_DIRECTORY = 23,
    ERR_STACK_NUMBER = 24,
    ERR_MISSING = 25,
    ERR_NO_SUCH_ENV = 26,
    ERR_FOREACH = 27,
    ERR_NOT_IN_REXX = 28,
    ERR_MEMORY = 29,
    ERR_NO_DOS = 30,
    ERR_NO_DBCS_TABLE = 31,
    ERR_NO_PROCESSOR = 32,
    ERR_BAD_PARAMETER = 33,
    ERR_AMBIGUOUS_REDIRECT = 34,
    ERR_EVENT_NOT_FOUND = 35,
    ERR_TOO_MANY_ERRORS = 36,
    ERR_FILE_EXISTS = 37,
    ERR_LONG_OUTPUT = 38, // back-quoted output that does not fit the line
};

constexpr int MESSAGE_COUNT = 39;

// Writes each context followed by ": ", then the message and a newline, on
// standard error. The list of contexts ends at the first null pointer.
void reportErrorList(int code, const char *const *contexts, int count);

template <typename... Context> void reportError(int code, Context... contexts) {
    const char *list[] = {static_cast<const char *>(contexts)..., nullptr};
    reportErrorList(code, list, static_cast<int>(sizeof...(contexts)));
}

// The same with a text that is not one of the numbered messages: the
// system's reason for a failure, or why something was left out.
void reportTextList(const char *text, const char *const *contexts, int count);

template <typename... Context> void reportText(const char *text, Context... contexts) {
    const char *list[] = {static_cast<const char *>(contexts)..., nullptr};
    reportTextList(text, list, static_cast<int>(sizeof...(contexts)));
}

// The text in use for a code: the replacement when one is set.
const char *messageText(int code);

// Replaces the text of one code; codes past the table are ignored.
void setMessage(int code, const char *text);

// Replaces texts from an open message file, one per line in code order;
// empty lines and lines that begin with # are skipped. Returns the number of
// message lines read. loadMessages (files/message_file.h) opens one by name.
int readMessages(std::FILE *in);

// Drops every replacement (start-up state).
void resetMessages();

} // namespace trelk
