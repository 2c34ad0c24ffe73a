#pragma once
// `trelk --help` and `trelk --version`: answered before anything of the
// shell starts.

#include <string>

namespace trelk {

enum InformationRequest { INFO_NONE, INFO_HELP, INFO_VERSION };

// The first --help or --version among the shell's own arguments (those
// before -c, -C, -e, -k or -K; the value after -g or -h is skipped), or
// INFO_NONE.
InformationRequest informationRequest(int argc, char *const *argv);

// The usage summary, one line for each argument form.
std::string usageText();

extern const char *const VERSION_LINE;

} // namespace trelk
