#pragma once
// The states a line went through while it was read, so that `undo` takes
// it back a step at a time to the line as it stood at the prompt, and
// `redo` forward again. A state is taken just before a key first changes
// the line; a run of typed characters is one step per word.

#include <cstddef>
#include <string>
#include <vector>

namespace trelk {

class Edlin;

class LineHistory {
  public:
    // A new line: no steps.
    void clear();
    // A key is about to run with the cursor at point; typing says it
    // inserts characters, blank that the character is a blank.
    void beginKey(int point, bool typing, bool blank);
    // The line is about to change (the buffer calls this).
    void beforeChange(const Edlin &line);
    // Back one step, or forward one undone step; false when there is none.
    bool undo(Edlin &line);
    bool redo(Edlin &line);

    // The states kept take at most this many bytes; the oldest after the
    // first go first, so that the line at the prompt always comes back.
    static constexpr std::size_t KEPT_BYTES = 8u << 20;

  private:
    struct State {
        std::string bytes, kinds;
        int point;
    };
    static State stateOf(const Edlin &line, int point);
    static void restore(Edlin &line, const State &state);
    void keep(State state);

    std::vector<State> done, undone;
    std::size_t doneBytes = 0;
    bool changedThisKey = false;
    int keyPoint = 0;
    bool typingKey = false, blankKey = false;
    bool lastStepTyping = false, lastTypedBlank = false;
    bool replaying = false;
};

} // namespace trelk
