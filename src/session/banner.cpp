// The banner of an interactive start.

#include "session/banner.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/code_page.h"
#include "platform/paths.h"

namespace trelk {

namespace {

// The product name, one string per row; '#' is ink.
const char *const logoRows[] = {
    "#####.####..#####.#.....#.##", "..#...#..#..#.....#.....#.#.", "..#...####..####..#.....###.",
    "..#...#.#...#.....#.....#.#.", "..#...#.##..#####.#####.#.##",
};
constexpr int LOGO_ROWS = sizeof logoRows / sizeof logoRows[0];

// Cells outside the logo count as blank, so logoText can ask for the neighbours of an edge cell
// without checking bounds itself.
bool ink(int row, int column) {
    if (row < 0 || row >= LOGO_ROWS || column < 0)
        return false;
    const char *text = logoRows[row];
    return column < static_cast<int>(std::strlen(text)) && text[column] == '#';
}

// Shift_JIS box-drawing characters by the strokes that leave a cell: up 1,
// down 2, left 4, right 8.
const char *boxPiece(int strokes) {
    // Indexed by the sum of the stroke bits, so the order of the entries must follow them: left
    // and right without up or down is 4 + 8 = 12.
    static const char *const pieces[16] = {
        "\x81\xa1", "\x84\xa0", "\x84\xa0", "\x84\xa0", // none, up, down, up+down
        "\x84\x9f", "\x84\xa3", "\x84\xa2", "\x84\xa7", // left: -, up, down, up+down
        "\x84\x9f", "\x84\xa4", "\x84\xa1", "\x84\xa5", // right
        "\x84\x9f", "\x84\xa8", "\x84\xa6", "\x84\xa9", // left+right
    };
    return pieces[strokes & 15];
}

} // namespace

// Each cell takes two screen columns, whether blank, slashes or one double-byte character, which
// keeps the rows aligned.
std::string logoText(bool doubleByte) {
    std::string text;
    for (int row = 0; row < LOGO_ROWS; ++row) {
        std::string line = "  ";
        int width = static_cast<int>(std::strlen(logoRows[row]));
        for (int column = 0; column < width; ++column) {
            if (!ink(row, column)) {
                line += "  ";
            } else if (!doubleByte) {
                line += "//";
            } else {
                // A stroke leaves toward each inked neighbour. Row 0, column 2 has ink below, left
                // and right: 2 + 4 + 8 = 14.
                int strokes = (ink(row - 1, column) ? 1 : 0) | (ink(row + 1, column) ? 2 : 0) |
                              (ink(row, column - 1) ? 4 : 0) | (ink(row, column + 1) ? 8 : 0);
                line += boxPiece(strokes);
            }
        }
        // Only blank cells end in a space byte, so trimming never splits a double-byte character.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line + "\n";
    }
    return text;
}

void showBanner(bool clearScreen) {
    // Bold is turned on only along with the clearing; the reset that ends the banner is sent
    // either way.
    if (clearScreen)
        std::fputs("\x1b[2J\x1b[1m", stdout);
    int page = platform::queryCodePage();
    std::fputs(logoText(page == 932 || page == 942 || page == 943).c_str(), stdout);
    std::fputs("\n"
               "   An interactive command shell for text consoles\n"
               "   Trelk Shell\n"
               "   by the trelk developers, free to use and to change\n"
               " Ver.1.62++ compiled on Aug 20 2000\n"
               "\n"
               "\x1b[0m",
               stdout);
    // Pushes the banner out of the stdio buffer ahead of output that bypasses it.
    std::fflush(stdout);
}

} // namespace trelk
