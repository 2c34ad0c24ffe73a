#pragma once
// The read loops.

#include <cstdio>

#include "interpreter/prompt.h"

namespace trelk {

// Lines from a stream that is not a terminal; returns the exit code: 0, the
// N of an `exit N`, or RESULT_INTERRUPTED when Ctrl+C stopped a line (the
// lines after it do not run).
int nonInteractiveLoop(FILE *in);
// Lines from the terminal; returns the exit code as above.
int interactiveLoop();

// Whether the line's result is that of a Ctrl+C that reached the shell: a
// built-in that stopped, or a program that the signal ended.
bool stoppedByInterrupt(int result);

// Runs the text of -c or -k: a text of one line as the executor's line, a
// text of several lines line by line, as a script's, each line free to read
// the lines after it (a foreach body). The result of the last line run, or
// the executor's leave-the-shell result of an `exit`. With `last` (-c: the
// shell ends after the text) its last line may end with a program in the
// shell's place (executeLast). Ctrl+C stops the text: RESULT_INTERRUPTED.
int runCommandText(const char *text, bool last);
// Runs `line` as one line, line breaks in it included (the words of -c
// joined: a word's line break is data); `last` as above.
int runCommandLine(const char *line, bool last);

// The template of the prompt: TRELKPROMPT, else PROMPT, else "$p$g".
const char *promptTemplate();
// The prompt for the next line: the template expanded, and whether it drew
// a status line (the line editor then leaves the top row alone).
prompt_result nextPrompt();
// The same into `prompt`, whose room is used again.
void nextPrompt(prompt_result &prompt);

} // namespace trelk
