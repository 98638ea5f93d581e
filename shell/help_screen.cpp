// The help page: the game in a few lines, the rules, how each player's angle is
// measured (drawn with the ships from the title picture) and notes on gravity.
#include "shell/help_screen.h"

#include <string>

#include "platform/keyboard.h"
#include "platform/screen.h"
#include "playfield/game_state.h"

namespace {

const std::string horizontalLine(1, char(196));

// Printed one after another from row 3 on, each ending its line.
struct HelpLine {
    int colour;
    const char* text;
};

const HelpLine topLines[] = {
    {7, "Kessomar, the first version, was written in 1989 as a two-player artillery duel."},
    {7, ""},
    {7, "This version was written in 1992.  It includes a different user interface and"},
    {7, "graphics, but maintains the same basic concept."},
    {7, ""},
    {15, "To play:"},
    {7, ""},
    {7, "Each player gets to take a turn shooting at the other.  The angle of the shot"},
    {7, "and the velocity of the shot are chosen, then fired by pressing the space bar."},
    {7, "Press `A' to adjust the angle, and `V' to adjust the velocity.  Velocity may be"},
    // Kept on purpose: green may enter up to 100, whatever this line says (see the entry).
    {7, "any number from 0 to 50, and need not be an integer.  The angle is in degrees,"},
    {7, "and is measured like this:"},
};

// Kept on purpose: "missle" and "it's core" in the last line, and the blank that ends
// the second, are the page as it has always read.
const char* const bottomLines[] = {
    "The path of the projectile is affected by the gravitational pull of the planets",
    "shown on the screen.  The larger, and the more dense a planet is, the greater ",
    "the gravitational pull.  Density is shown on screen by the darkness of the color",
    "of the planet (darkest = most dense, lightest = least dense).",
    "",
    "You can blow up an entire planet if your missle reaches it's core.",
};

std::string repeated(const std::string& s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

// Both players' zero lines and sweeps, each with its ship in the middle of its arc.
void drawAngleDiagram()
{
    int x = 293, y = 247;   // red's reference centre
    drawLine(x + 20, y, x + 45, y, 15);
    drawArc(x, y, 30, 0.05, 5.5, 14);
    drawLine(x + 16, y + 21, x + 21, y + 21, 12);
    drawLine(x + 21, y + 21, x + 21, y + 26, 12);
    locate(16, 44);
    printText("0", false);

    x += 226;   // green's, mirrored
    drawLine(x - 26, y, x - 43, y, 15);
    drawArc(x, y, 30, 3.9247, 3.1415, 14);
    drawLine(x - 17, y + 21, x - 22, y + 21, 12);
    drawLine(x - 22, y + 21, x - 22, y + 26, 12);
    locate(16, 59);
    printText("0", false);

    // Xor, as every figure that may have to go again without a redraw.
    putImage(275, 236, redShipImage, PutAction::Xor);
    putImage(495, 236, greenShipImage, PutAction::Xor);
}

}  // namespace

void showHelpScreen()
{
    clearScreen();
    locate(1, 22);
    setColour(15);
    printText("Kessomar II, Help/Information", true);
    locate(2, 20);
    setColour(1);
    printText(repeated(horizontalLine, 37), true);
    for (const HelpLine& line : topLines) {
        setColour(line.colour);
        printText(line.text, true);
    }

    drawAngleDiagram();

    setColour(7);
    locate(19, 1);
    for (const char* line : bottomLines)
        printText(line, true);

    locate(25, 1);
    setColour(1);
    printText(repeated(horizontalLine, 80), true);
    setColour(7);

    // The key only closes the page; the caller never sees it.
    while (pollKey().empty()) {
    }
    clearScreen();
}
