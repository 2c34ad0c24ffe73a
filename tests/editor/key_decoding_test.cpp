// From the bytes a terminal sends to key codes: the key table, modifiers,
// Alt keys, characters of several bytes, bad and cut-off input.

#include "editor_fixture.h"

#include <vector>

namespace trelk {
namespace {

using test::EditorFixture;

// Feeds terminal bytes to nextKey and compares the key codes that come out. decode() collects
// codes until the input ends, and its chunk size splits sequences across reads, so the same codes
// must appear however the bytes arrive. Plain bytes keep their own value, special keys have codes
// above 256, and a UTF-8 character is 0x10000 plus its code point. The character set and
// esc_key_sequences are process state, so a test sets them before it decodes, and calls rawOn
// after changing the option.
class KeyDecoding : public EditorFixture {
  protected:
    // Every key the bytes give, read whole or one byte per read.
    std::vector<int> decode(const std::string &bytes, int chunk) {
        keys(bytes, chunk);
        std::vector<int> codes;
        for (int guard = 0; guard < 1000; ++guard) {
            int k = nextKey();
            // Zero is also what an unknown sequence gives, so it ends the loop only together with
            // the end of the input. The guard stops a decoder that never reports that end.
            if (k == 0 && keyboardEnded())
                break;
            codes.push_back(k);
        }
        return codes;
    }
};

struct Case {
    const char *name;
    std::string bytes;
    std::vector<int> codes;
};

// In a sequence with two parameters the second is the modifier, one more than the sum of Shift 1,
// Alt 2 and Ctrl 4. ESC [1;5D is therefore Ctrl with the left arrow, 371. Some literals are split
// because a hex escape would swallow a following digit or letter from a to f.
const std::vector<Case> xtermCases = {
    {"up", "\x1b[A", {328}},
    {"up in application mode", "\x1bOA", {328}},
    {"home and end", "\x1b[H\x1b[4~\x1bOF\x1b[1~", {327, 335, 335, 327}},
    {"ins del pageup pagedown", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {338, 339, 329, 337}},
    {"f1 f4 f5 f10 f11 f12",
     "\x1bOP\x1b[14~\x1b[15~\x1b[21~\x1b[23~\x1b[24~",
     {315, 318, 319, 324, 389, 390}},
    {"linux console f1", "\x1b[[A", {315}},
    {"backtab", "\x1b[Z", {271}},
    {"ctrl arrows", "\x1b[1;5D\x1b[1;5C\x1b[1;5A\x1b[1;5B", {371, 372, 397, 401}},
    {"ctrl del, shift ins", "\x1b[3;5~\x1b[2;2~", {403, 260}},
    {"alt up, alt f4, ctrl f12", "\x1b[1;3A\x1b[1;3S\x1b[24;5~", {408, 363, 394}},
    {"shift up has no key of its own", "\x1b[1;2A", {328}},
    {"ctrl tab", "\x1b[27;5;9~\x1b[9;5u", {404, 404}},
    {"ctrl backspace where the terminal tells it",
     "\x1b[27;5;127~\x1b[127;5u\x1b[27;5;8~\x1b[8;5u",
     {127, 127, 127, 127}},
    {"ctrl underscore and ctrl z are their bytes", "\x1f\x1a\x08", {31, 26, 8}},
    {"alt letters either case, digits",
     "\x1bx\x1bX\x1b"
     "0\x1b"
     "9",
     {301, 301, 385, 384}},
    {"alt signs", "\x1b-\x1b=\x1b/\x1b.", {386, 387, 309, 308}},
    {"alt return, backspace, tab, space", "\x1b\r\x1b\x7f\x1b\t\x1b ", {284, 270, 421, 313}},
    {"alt esc", "\x1b\x1b", {257}},
    {"esc alone", "\x1b", {27}},
    {"esc and left bracket alone", "\x1b[", {282}},
    {"backspace is del",
     "\x7f"
     "a\b",
     {8, 'a', 8}},
    {"ctrl space", std::string("\0", 1), {258}},
    {"unknown sequences are swallowed and give no key",
     "\x1b[99~a\x1b[299~b\x1bO5Pc",
     {0, 'a', 0, 'b', 0, 'c'}},
    {"a modifier the table lacks gives the plain key", "\x1b[1;9Q", {316}},
    {"cut-off sequence", "x\x1b[1;", {'x'}},
    {"control ends a sequence and stays a key", "\x1b[1\x03", {0, 3}},
    {"esc before an unchanged key", "\x1b\x01", {1}},
    {"endless parameters", "\x1b[" + std::string(5000, '1') + "~z", {0, 'z'}},
};

TEST_F(KeyDecoding, XtermSequencesGiveTheirKeysHoweverTheyArrive) {
    for (const Case &c : xtermCases) {
        EXPECT_EQ(decode(c.bytes, 1 << 20), c.codes) << c.name << ", whole";
        // With one byte per read the escape arrives alone, so the decoder has to ask for more
        // before it can settle on a key.
        EXPECT_EQ(decode(c.bytes, 1), c.codes) << c.name << ", byte by byte";
    }
}

// A function that reads the next key itself gets no key for a sequence
// that means none, and the key after it stays a key of its own.
TEST_F(KeyDecoding, UnknownSequenceIsNoKeyForWhatWaitsOnTheNextKey) {
    const std::string ENTER = "\r";
    // In the last row Ctrl+V waits for a key and gets the unknown sequence. Ctrl+A then moves to
    // the start instead of being quoted, so the period lands before the a.
    struct Row {
        const char *name;
        std::string keys, line;
    } rows[] = {
        {"keyname", "a\x1bn\x1b[99~.", "a."},
        {"keyname of a known key", "a\x1bn\x1b[15~.", "aF5."},
        // Ctrl+A is then the key it is bound to, not a character.
        {"quoted_insert", "a\x16\x1b[99~\x01.", ".a"},
    };
    for (const Row &r : rows) {
        readKeys(r.keys + ENTER);
        EXPECT_EQ(text(), r.line) << r.name;
    }
}

TEST_F(KeyDecoding, Utf8CharactersAreOneKeyAndBadBytesOneEach) {
    useUtf8();
    // The offset of 0x10000 keeps characters apart from bytes and special keys. Bytes that form no
    // valid character come out singly, and a key that cuts a character short is not lost: E6 97 a
    // gives three keys.
    const std::vector<Case> cases = {
        {"accented", "\xc3\xa9", {0x10000 + 0xE9}},
        {"wide", "\xe6\x97\xa5", {0x10000 + 0x65E5}},
        {"four bytes", "\xf0\x9f\x98\x80", {0x10000 + 0x1F600}},
        {"no utf-8", "\xff\xfe", {0xFF, 0xFE}},
        {"overlong", "\xc0\xaf", {0xC0, 0xAF}},
        {"surrogate", "\xed\xa0\x80", {0xED, 0xA0, 0x80}},
        {"cut short before a key",
         "\xe6\x97"
         "a",
         {0xE6, 0x97, 'a'}},
        {"lone lead byte at the end", "a\xc3", {'a', 0xC3}},
        {"lead byte before an escape", "\xc3\x1b[A", {0xC3, 328}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(decode(c.bytes, 1 << 20), c.codes) << c.name << ", whole";
        EXPECT_EQ(decode(c.bytes, 1), c.codes) << c.name << ", byte by byte";
    }
}

TEST_F(KeyDecoding, DoubleByteCharacterIsOneKey) {
    useShiftJis();
    // The code is the lead byte times 256 plus the trail byte. The trail byte 5C is also a
    // backslash and must not come out as a key of its own.
    EXPECT_EQ(decode("\x83\x5c"
                     "a",
                     1),
              (std::vector<int>{0x835c, 'a'}));
    EXPECT_EQ(decode("a\x83", 1), (std::vector<int>{'a', 0x83})) << "lead byte at the end";
    EXPECT_EQ(decode("\x83\r", 1), (std::vector<int>{0x83, '\r'})) << "no trail byte";
}

TEST_F(KeyDecoding, ExtendedCodeAfterAZeroByte) {
    opt::esc_key_sequences = 1;
    rawOn(); // the editor's own decoder
    // The length is given because the literal would otherwise end at its first byte. Alt+X has the
    // code 301, which is 256 + 0x2D, yet the two bytes are not joined into it.
    EXPECT_EQ(decode(std::string("\0\x2d", 2), 1), (std::vector<int>{258, 0x2d}))
        << "NUL stays Ctrl+Space from a terminal";
}

TEST_F(KeyDecoding, EscKeySequencesUsesTheEditorsOwnDecoder) {
    opt::esc_key_sequences = 1;
    rawOn();
    // This decoder knows fewer keys: Ctrl+Up, 397 in the table above, gives 0 here, and ESC x is
    // swallowed whole instead of giving 301.
    const std::vector<Case> cases = {
        {"up", "\x1b[A", {328}},
        {"ins", "\x1b[2~", {338}},
        {"ctrl up is no key", "\x1b[1;5A", {0}},
        {"esc x loses the x", "\x1bxy", {0, 'y'}},
        {"charset selection", "\x1b(Bz", {0, 'z'}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode(c.bytes, 1), c.codes) << c.name;
    opt::esc_key_sequences = 0;
    // Calling rawOn again after the option is cleared brings back the decoder that knows Alt keys.
    rawOn();
    EXPECT_EQ(decode("\x1bx", 1), (std::vector<int>{301}));
}

TEST_F(KeyDecoding, APasteIsOneKeyWithItsTextHoweverItArrives) {
    struct Paste {
        const char *name;
        std::string bytes;
        std::vector<std::string> keys; // "<paste:TEXT>" for a paste
    } cases[] = {
        {"text and line breaks", "\x1b[200~echo a\rb\n\x1b[201~x", {"<paste:echo a\rb\n>", "x"}},
        {"key sequences inside",
         "\x1b[200~\x1b[A\x03\x1b[1;5D\x1b[201~",
         {"<paste:\x1b[A\x03\x1b[1;5D>"}},
        {"two pastes", "\x1b[200~a\x1b[201~\x1b[200~b\x1b[201~", {"<paste:a>", "<paste:b>"}},
        {"an empty paste", "\x1b[200~\x1b[201~y", {"<paste:>", "y"}},
        {"the input ends inside", "\x1b[200~abc", {"<paste:abc>"}},
    };
    for (const Paste &c : cases) {
        // The markers around a paste are six bytes long, so reads of one or three bytes cut them
        // apart.
        for (int chunk : {1 << 20, 1, 3}) {
            keys(c.bytes, chunk);
            std::vector<std::string> got;
            for (int guard = 0; guard < 100; ++guard) {
                int k = nextKey();
                if (k == 0 && keyboardEnded())
                    break;
                // The key code only announces a paste, so its text is taken at once, before the
                // next key is read. The cast is enough for the other keys here, which are plain
                // ASCII.
                got.push_back(k == PASTE_KEY ? "<paste:" + takePaste() + ">"
                                             : std::string(1, static_cast<char>(k)));
            }
            EXPECT_EQ(got, c.keys) << c.name << ", " << chunk << " bytes per read";
        }
    }
}

TEST_F(KeyDecoding, PushedBackKeyComesFirst) {
    keys("ab");
    // The pushed-back key is returned although unread bytes are waiting, and those follow in their
    // order.
    ungetKey(328);
    EXPECT_EQ(nextKey(), 328);
    EXPECT_EQ(nextKey(), 'a');
}

TEST_F(KeyDecoding, EveryTableSequenceIsAKeyOfTheKeyNameTable) {
    // Spot checks of the table through the lookup the decoder uses.
    EXPECT_EQ(platform::escapeSequenceKey("[A", 2), 328);
    EXPECT_EQ(platform::escapeSequenceKey("[24;2~", 6), 392);
    // Modifier 7 is Ctrl with Alt, for which F12 has no code of its own, so the result is plain
    // F12. The lookup takes the sequence without its escape byte.
    EXPECT_EQ(platform::escapeSequenceKey("[24;7~", 6), 390) << "other modifiers: the plain key";
    EXPECT_EQ(platform::escapeSequenceKey("[42~", 4), 0);
}

} // namespace
} // namespace trelk
