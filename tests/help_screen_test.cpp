// The help page: every line at its row, column and colour, the angle diagram with the
// ships put by exclusive or, any key closing the page without reaching the caller, and
// the ships from the title picture when the menu opens it (its whole screen is the help
// scenario).
#include <cmath>

#include "platform/keyboard.h"
#include "shell/help_screen.h"
#include "tests/test_support.h"

namespace {

// Plain ship stand-ins, so that every pixel the page draws under them can be told apart.
Image filledImage(int width, int height, uint8_t attribute)
{
    Image image;
    image.width = int16_t(width);
    image.height = int16_t(height);
    image.pixels.assign(size_t(width) * height, attribute);
    return image;
}

const std::string rule(int length)
{
    return std::string(size_t(length), char(196));
}

}  // namespace

class HelpScreen : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        redShipImage = filledImage(39, 23, 3);
        greenShipImage = filledImage(49, 23, 9);
    }
    // Shows the page and leaves it on the screen (the run stops at its key wait).
    void showPage()
    {
        keys("", 1);
        ASSERT_EQ(run(showHelpScreen), ExitStopped);
    }
};

TEST_F(HelpScreen, EveryLineAtItsRowColumnAndColour)
{
    // Something on the screen before: the page starts from a cleared one.
    fillBox(0, 0, 639, 479, 12);
    showPage();
    struct Line {
        int row;
        int column;
        int colour;
        std::string text;
    };
    const Line lines[] = {
        {1, 22, 15, "Kessomar II, Help/Information"},
        {2, 20, 1, rule(37)},
        {3, 1, 7, "Kessomar, the first version, was written in 1989 as a two-player artillery duel."},
        {5, 1, 7, "This version was written in 1992.  It includes a different user interface and"},
        {6, 1, 7, "graphics, but maintains the same basic concept."},
        {8, 1, 15, "To play:"},
        {10, 1, 7, "Each player gets to take a turn shooting at the other.  The angle of the shot"},
        {11, 1, 7, "and the velocity of the shot are chosen, then fired by pressing the space bar."},
        {12, 1, 7, "Press `A' to adjust the angle, and `V' to adjust the velocity.  Velocity may be"},
        {13, 1, 7, "any number from 0 to 50, and need not be an integer.  The angle is in degrees,"},
        {14, 1, 7, "and is measured like this:"},
        {16, 44, 7, "0"},
        {16, 59, 7, "0"},
        {19, 1, 7, "The path of the projectile is affected by the gravitational pull of the planets"},
        {20, 1, 7, "shown on the screen.  The larger, and the more dense a planet is, the greater "},
        {21, 1, 7, "the gravitational pull.  Density is shown on screen by the darkness of the color"},
        {22, 1, 7, "of the planet (darkest = most dense, lightest = least dense)."},
        {24, 1, 7, "You can blow up an entire planet if your missle reaches it's core."},
        {25, 1, 1, rule(80)},
    };
    EXPECT_EQ(lines[2].text.size(), 80u);   // the credit line fills its row
    EXPECT_EQ(lines[8].text.size(), 79u);
    bool onRow[31][81] = {};
    for (const Line& line : lines) {
        const int length = int(line.text.size());
        EXPECT_EQ(textAt(line.row, line.column, length), line.text) << "row " << line.row;
        for (int i = 0; i < length; ++i) {
            onRow[line.row][line.column + i] = true;
            if (line.text[i] != ' ') {
                EXPECT_EQ(colourAt(line.row, line.column + i), line.colour)
                    << "row " << line.row << " column " << line.column + i;
            }
        }
    }
    // Everything else is blank but the diagram (pixels 263..549 across, the tops of its
    // arcs reaching into row 14), which is checked pixel by pixel below.
    for (int row = 1; row <= 30; ++row) {
        for (int column = 1; column <= 80; ++column) {
            const bool diagram = row >= 14 && row <= 18 && column >= 33 && column <= 69;
            if (!onRow[row][column] && !diagram) {
                EXPECT_EQ(colourAt(row, column), -1) << "row " << row << " column " << column;
            }
        }
    }
}

TEST_F(HelpScreen, TheAngleDiagram)
{
    showPage();
    auto at = [](int x, int y) { return vgaPixel(x, y); };
    // The zero lines; red's last pixel lies under the ship's nose (15 xor 3).
    for (int x = 314; x <= 338; ++x)
        EXPECT_EQ(at(x, 247), 15) << x;
    EXPECT_EQ(at(313, 247), 15 ^ 3);
    EXPECT_EQ(at(339, 247), 0);
    for (int x = 476; x <= 493; ++x)
        EXPECT_EQ(at(x, 247), 15) << x;
    EXPECT_EQ(at(475, 247), 0);
    EXPECT_EQ(at(494, 247), 0);

    // The arrowheads: a short line and a drop of six pixels each.
    for (int i = 0; i <= 5; ++i) {
        EXPECT_EQ(at(309 + i, 268), 12) << i;
        EXPECT_EQ(at(314, 268 + i), 12) << i;
        EXPECT_EQ(at(497 + i, 268), 12) << i;
        EXPECT_EQ(at(497, 268 + i), 12) << i;
    }
    EXPECT_EQ(at(308, 268), 0);
    EXPECT_EQ(at(314, 274), 0);
    EXPECT_EQ(at(503, 268), 0);
    EXPECT_EQ(at(497, 274), 0);

    // The arcs: yellow where each sweep runs, open where it does not. Angles count
    // counter-clockwise as seen, so a point is (x + r cos a, y - r sin a).
    auto onArc = [&](int cx, double a) {
        int hits = 0;
        int px = int(std::lround(cx + 30 * std::cos(a))), py = int(std::lround(247 - 30 * std::sin(a)));
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                hits += at(px + dx, py + dy) == 14;
        return hits > 0;
    };
    for (double a : {0.3, 1.57, 3.14, 4.0, 5.3})
        EXPECT_TRUE(onArc(293, a)) << "red arc at " << a;
    for (double a : {5.8, 6.1})
        EXPECT_FALSE(onArc(293, a)) << "red arc gap at " << a;
    for (double a : {4.1, 4.71, 0.0, 1.57, 3.05})
        EXPECT_TRUE(onArc(519, a)) << "green arc at " << a;
    for (double a : {3.4, 3.7})
        EXPECT_FALSE(onArc(519, a)) << "green arc gap at " << a;
    // Light red: the two arrowheads of 11 pixels each, and red's nose over the line.
    EXPECT_EQ(countPixels(12), 2 * 11 + 1);

    // The ships in the middle of their arcs, combined by exclusive or with what lies
    // under them: only red's nose meets a line.
    EXPECT_EQ(countPixels(3, 275, 236, 313, 258), 39 * 23 - 1);
    EXPECT_EQ(countPixels(9, 495, 236, 543, 258), 49 * 23);
    EXPECT_EQ(countPixels(3), 39 * 23 - 1);
    EXPECT_EQ(countPixels(9), 49 * 23);
}

TEST_F(HelpScreen, AnyKeyClosesThePageAndStaysThere)
{
    for (const char* key : {"F1", "Esc", "Enter", "a", "Space", "Left"}) {
        game.lastKey = "before";
        setColour(12);
        keys(std::string("wait:0.5 ") + key + " Enter");
        EXPECT_EQ(run(showHelpScreen), -1) << key;
        // The key is not the caller's: lastKey is untouched, and the key after it is
        // still waiting.
        EXPECT_EQ(game.lastKey, "before") << key;
        EXPECT_EQ(pollKey(), "\r") << key;
        EXPECT_EQ(countPixels(0), 640 * 480) << key;
        EXPECT_EQ(cursorRow(), 1);
        EXPECT_EQ(cursorColumn(), 1);
        EXPECT_EQ(textColour(), 7);
    }
    // Without a key the page stays up.
    keys("", 5);
    EXPECT_EQ(run(showHelpScreen), ExitStopped);
    EXPECT_EQ(textAt(1, 22, 29), "Kessomar II, Help/Information");
}

TEST_F(HelpScreen, FromTheMenuWithTheTitleShips)
{
    HeadlessOptions options;
    options.dataDir = KESS_DATA_DIR;
    options.keys = "F1";
    options.idle = 0.5;
    EXPECT_EQ(runHeadless(options).exitStatus, ExitStopped);

    // The ships are the title picture's, put over black (and red's nose over the line).
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 49; ++x) {
            if (x < 39 && !(x == 38 && y == 11)) {
                EXPECT_EQ(vgaPixel(275 + x, 236 + y), redShipImage.pixels[size_t(y) * 39 + x]);
            }
            EXPECT_EQ(vgaPixel(495 + x, 236 + y), greenShipImage.pixels[size_t(y) * 49 + x]);
        }

    // A key closes it and the menu comes back.
    options.keys = "F1 wait:0.2 F1 wait:0.2";
    EXPECT_EQ(runHeadless(options).exitStatus, ExitStopped);
    EXPECT_EQ(textAt(13, 24, 27), " F1   =  Help & Information");
}
