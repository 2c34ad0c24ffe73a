// Prompt expansion: templates without file-system codes, with the current
// directory, with the HOME abbreviation and the long names, with the status
// and drive lines, in a directory six levels deep on two mapped drives; and
// the canonical directory alone, which is the file-system call $P needs.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files/current_directory.h"
#include "interpreter/prompt.h"
#include "platform/drives.h"
#include "platform/paths.h"
#include "state/variables.h"
#include "support/support.h"

namespace {

using namespace trelk;

// Puts the process inside a temporary directory tree with two drives mapped onto it, and undoes
// this on destruction. A benchmark keeps one alive for its whole loop, because the working
// directory, drives and variables it sets belong to the process.
class Tree {
  public:
    Tree() {
        char buf[platform::MAX_PATH_LENGTH];
        // If this fails, saved stays empty and the destructor does not change directory.
        if (getcwd(buf, sizeof buf) != nullptr)
            saved = buf;
        std::string path = tmp.file("c");
        mkdir(path.c_str(), 0755);
        mkdir(tmp.file("d").c_str(), 0755);
        // mkdir creates one level at a time, so the path grows by one part per step.
        for (const char *part : {"/home", "/user", "/src", "/trelk", "/interpreter", "/deep"}) {
            path += part;
            mkdir(path.c_str(), 0755);
        }
        if (chdir(path.c_str()) != 0)
            return;
        // C: is the directory c itself, so C:/home/user is the second of the six levels and the
        // working directory lies four below HOME.
        std::string list = "C=" + tmp.file("c") + ":D=" + tmp.file("d");
        platform::initDrives(list.c_str());
        setVariable("HOME", "C:/home/user");
    }
    ~Tree() {
        platform::resetDrives();
        resetVariables();
        // Runs before the members are destroyed, so the process has left the tree by the time tmp
        // goes.
        if (!saved.empty() && chdir(saved.c_str()) != 0)
            return;
    }

  private:
    trelk::test::TempDir tmp;
    std::string saved;
};

void ExpandPrompt(benchmark::State &state, const char *templateText) {
    Tree tree;
    prompt_result result;
    for (auto _ : state) {
        expand_prompt(result, templateText);
        benchmark::DoNotOptimize(result.text.data());
    }
}
// The second argument only labels the case in the report; the third arrives as templateText.
BENCHMARK_CAPTURE(ExpandPrompt, punctuation, "$c$a$b$f$l$q$s$$$_$e$h$r$!$g");
BENCHMARK_CAPTURE(ExpandPrompt, date_and_time, "$d $t$g");
BENCHMARK_CAPTURE(ExpandPrompt, directory, "$p$g");
BENCHMARK_CAPTURE(ExpandPrompt, home_directory, "$w$g");
BENCHMARK_CAPTURE(ExpandPrompt, long_names, "$zp$g");
BENCHMARK_CAPTURE(ExpandPrompt, status_line, "$i$p$g");
BENCHMARK_CAPTURE(ExpandPrompt, drive_line, "${CD}$p$g");

void CanonicalDirectory(benchmark::State &state) {
    Tree tree;
    char cwd[CURRENT_DIRECTORY_SIZE];
    for (auto _ : state) {
        current_directory(cwd);
        benchmark::DoNotOptimize(cwd);
    }
}
BENCHMARK(CanonicalDirectory);

void LargeTemplate(benchmark::State &state) {
    Tree tree;
    std::string big;
    // Stops at the first size not below 102400: the piece has 21 characters, so 4877 copies give
    // 102417.
    while (big.size() < 100 * 1024)
        big += "$c$a$b$f$l$q$s$$ text";
    prompt_result result;
    for (auto _ : state) {
        expand_prompt(result, big.c_str());
        benchmark::DoNotOptimize(result.text.data());
    }
    // The rate is in bytes of template read, not of prompt text produced.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(big.size()));
}
BENCHMARK(LargeTemplate);

} // namespace
