#include "interpreter/launch.h"

#include <string>

namespace trelk {

// Placeholder until program launching is built.
namespace {
std::string processorPath;
}

const char *commandInterpreterPath() { return processorPath.c_str(); }
void setCommandInterpreterPath(const char *path) { processorPath = path ? path : ""; }
int runThroughCommandInterpreter(const char *) { return -1; }

} // namespace trelk
