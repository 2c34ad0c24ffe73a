/*
 * Saves whole copies of the line being edited and puts them back for undo and redo. beginKey notes
 * the cursor and the kind of key, then beforeChange saves the old line on the key's first change,
 * unless that continues a run of typing. undo and redo push the current line onto the opposite
 * stack and hand the popped state to restore, with replaying set so that its edits are not
 * recorded.
 */
#include "editor/undo.h"

#include <cstring>
#include <utility>

#include "editor/edit_line.h"

namespace trelk {

void LineHistory::clear() {
    done.clear();
    undone.clear();
    doneBytes = 0;
    changedThisKey = false;
    lastStepTyping = lastTypedBlank = false;
}

void LineHistory::beginKey(int point, bool typing, bool blank) {
    changedThisKey = false;
    keyPoint = point;
    typingKey = typing;
    blankKey = blank;
    if (!typing)
        lastStepTyping = false; // a move between two runs of typing parts them
}

LineHistory::State LineHistory::stateOf(const Edlin &line, int point) {
    State s;
    s.bytes.assign(line.line, static_cast<std::size_t>(line.length));
    s.kinds.assign(line.kinds, static_cast<std::size_t>(line.length));
    s.point = point >= 0 && point <= line.length ? point : line.length;
    return s;
}

// Each state costs twice its length, for text and kinds. With lines of 1 MiB four states fill the
// limit; a fifth makes 10 MiB, so done[1] goes.
void LineHistory::keep(State state) {
    doneBytes += state.bytes.size() * 2;
    done.push_back(std::move(state));
    while (doneBytes > KEPT_BYTES && done.size() > 2) {
        doneBytes -= done[1].bytes.size() * 2;
        done.erase(done.begin() + 1);
    }
}

void LineHistory::beforeChange(const Edlin &line) {
    if (replaying || changedThisKey)
        return;
    changedThisKey = true;
    undone.clear();
    // Typing goes on in the step it began, until a blank follows a word.
    bool sameStep = typingKey && lastStepTyping && !done.empty() && !(blankKey && !lastTypedBlank);
    // Typing ab, two blanks and cd saves before the a and before the first blank, so one undo
    // removes the blanks and cd together.
    if (!sameStep)
        keep(stateOf(line, keyPoint));
    lastStepTyping = typingKey;
    if (typingKey)
        lastTypedBlank = blankKey;
}

void LineHistory::restore(Edlin &line, const State &state) {
    int oldLength = line.length;
    int newLength = static_cast<int>(state.bytes.size());
    // Only what differs is drawn again.
    int d = 0;
    while (d < oldLength && d < newLength && line.line[d] == state.bytes[d] &&
           line.kinds[d] == state.kinds[d])
        ++d;
    // d backs up until neither the old nor the new rest starts with a byte of kind 2, or until it
    // reaches 0.
    while (d > 0 && ((d < oldLength && line.kinds[d] == 2) ||
                     (d < newLength && state.kinds[static_cast<std::size_t>(d)] == 2)))
        --d;
    line.moveTo(d);
    // The gap is negative when the line gets shorter: from 8 bytes to 5 it is -3.
    if (line.openGap(d, newLength - oldLength) != 0)
        return; // no memory: the line stays as it is
    std::memcpy(line.line + d, state.bytes.data() + d, static_cast<std::size_t>(newLength - d));
    std::memcpy(line.kinds + d, state.kinds.data() + d, static_cast<std::size_t>(newLength - d));
    line.openGap(d, 0); // the layout from d on is new
    if (line.markPos > line.length)
        line.markPos = line.length;
    line.redrawFrom(d);
    line.moveTo(state.point);
}

bool LineHistory::undo(Edlin &line) {
    if (done.empty())
        return false;
    State back = std::move(done.back());
    done.pop_back();
    doneBytes -= back.bytes.size() * 2;
    undone.push_back(stateOf(line, line.point));
    replaying = true;
    restore(line, back);
    replaying = false;
    // The next typed character starts a step of its own instead of joining one already undone.
    lastStepTyping = false;
    return true;
}

bool LineHistory::redo(Edlin &line) {
    if (undone.empty())
        return false;
    State forward = std::move(undone.back());
    undone.pop_back();
    State now = stateOf(line, line.point);
    doneBytes += now.bytes.size() * 2;
    done.push_back(std::move(now));
    replaying = true;
    restore(line, forward);
    replaying = false;
    lastStepTyping = false;
    return true;
}

} // namespace trelk
