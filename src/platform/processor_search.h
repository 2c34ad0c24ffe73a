#pragma once
// Where the command processor is: along PATH, else beside the running
// executable.

#include <string>

namespace trelk::platform {

constexpr const char *PROCESSOR_NAME = "trelk-cmd";

// The command processor: PROCESSOR_NAME along PATH (an empty entry is the
// working directory), else beside the running executable. Its host path,
// relative when a relative PATH entry found it; 0, or -1 when neither place
// has it.
int findProcessor(std::string &out);
int findProcessor(char *out, int size); // -1 too when it does not fit
// Where PROCESSOR_NAME would be in the directory of the running executable,
// without looking at it. False when that directory cannot be told.
bool processorPathBesideThisProgram(std::string &out);
// PROCESSOR_NAME along the given path list only. True when found.
bool findProcessorAlong(const char *list, std::string &out);

} // namespace trelk::platform
