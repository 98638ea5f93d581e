// Tests of the bearing indicator: the dial and pointer around the ship on turn, the
// tick left out under the pointer, the rounding of the direction, and the XOR toggle.
#include <cmath>
#include <string>
#include <vector>

#include "tests/test_support.h"
#include "turn/bearing_indicator.h"

namespace {

class BearingTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        game.pi = 3.1415f;
        game.bearingOn = -1;
        game.redX = 100;
        game.redY = 200;
        game.greenX = 500;
        game.greenY = 300;
    }
    void aim(const std::string& turn, float angle)
    {
        game.turn = turn;
        (turn == "R" ? game.redAngle : game.greenAngle) = angle;
    }
};

// The pointer runs from radius 24 to 39 around (ship x - 2, ship y).
TEST_F(BearingTest, PointerEnds)
{
    const struct {
        const char* turn;
        float angle;
        int fromX, fromY, toX, toY;     // the pointer's ends
        int beforeX, beforeY, pastX, pastY;
    } cases[] = {
        {"R", 0, 122, 200, 137, 200, 121, 200, 138, 200},
        {"G", 0, 474, 300, 459, 300, 475, 300, 458, 300},
        {"R", 90, 98, 176, 98, 161, 98, 177, 98, 160},
        {"G", 90, 498, 276, 498, 261, 498, 277, 498, 260},
        {"R", -90, 98, 224, 98, 239, 98, 223, 98, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turn << " " << c.angle);
        clearScreen();
        game.bearingOn = -1;
        aim(c.turn, c.angle);
        drawBearingIndicator();
        EXPECT_EQ(vgaPixel(c.fromX, c.fromY), 15);
        EXPECT_EQ(vgaPixel(c.toX, c.toY), 15);
        EXPECT_EQ(vgaPixel(c.beforeX, c.beforeY), 0);
        EXPECT_EQ(vgaPixel(c.pastX, c.pastY), 0);
        EXPECT_EQ(countPixels(15), 16);
        EXPECT_EQ(countPixels(8), 0);   // no tick crosses the pointer
        EXPECT_EQ(game.bearingOn, 1);
    }
}

TEST_F(BearingTest, TheDialOfRedAtAngleZero)
{
    aim("R", 0);
    drawBearingIndicator();
    // The four long ticks, six pixels out from radius 27; the one at 0 lies under the
    // pointer and is left out.
    for (int r = 27; r <= 33; ++r) {
        EXPECT_EQ(vgaPixel(98, 200 + r), 7) << r;
        EXPECT_EQ(vgaPixel(98, 200 - r), 7) << r;
        EXPECT_EQ(vgaPixel(98 - r, 200), 7) << r;
        EXPECT_EQ(vgaPixel(98 + r, 200), 15) << r;
    }
    EXPECT_EQ(vgaPixel(98, 226), 0);
    EXPECT_EQ(vgaPixel(98, 234), 0);
    // The 32 short ticks run from radius 27 to 31.
    int shortTickPixels = 0;
    for (int y = 150; y <= 250; ++y)
        for (int x = 48; x <= 148; ++x) {
            if (vgaPixel(x, y) != 7 || x == 98 || y == 200)
                continue;
            ++shortTickPixels;
            double r = std::hypot(x - 98, y - 200);
            EXPECT_TRUE(r > 26.4 && r < 31.6) << x << "," << y << ": " << r;
        }
    EXPECT_GE(shortTickPixels, 32 * 4);
    // Nothing of the dial lies inside radius 24 or beyond radius 39.
    for (int y = 150; y <= 250; ++y)
        for (int x = 48; x <= 148; ++x) {
            int d2 = (x - 98) * (x - 98) + (y - 200) * (y - 200);
            if (d2 < 23 * 23 || d2 > 40 * 40) {
                EXPECT_EQ(vgaPixel(x, y), 0) << x << "," << y;
            }
        }
    EXPECT_EQ(game.bearingShownAngle, 0);
}

// The direction is rounded to whole degrees, halves to even; a tick within 4 degrees of
// it around the circle is left out. Checked on the long ticks, whose pixels are plain.
TEST_F(BearingTest, DirectionAndTheTickLeftOut)
{
    const struct {
        const char* turn;
        float angle;
        int16_t direction;
        int tick;         // a long tick: 0, 90, 180 or 270
        bool drawn;
    } cases[] = {
        {"R", 0.5f, 0, 0, false},     {"R", 1.5f, -2, 0, false},  {"R", 4, -4, 0, false},
        {"R", 5, -5, 0, true},        {"R", -4.4f, 4, 0, false},  {"R", -5, 5, 0, true},
        {"R", -356, 356, 0, false},   {"R", 356, -356, 0, false}, {"R", -364, 364, 0, false},
        {"R", 354, -354, 0, true},    {"R", -94, 94, 90, false},  {"R", -85, 85, 90, true},
        {"R", 90, -90, 270, false},   {"G", 0, 180, 180, false},  {"G", 0.5f, 180, 180, false},
        {"G", 1.5f, 182, 180, false}, {"G", -4, 176, 180, false}, {"G", 5, 185, 180, true},
        {"G", 90, 270, 270, false},   {"G", -90, 90, 90, false},  {"G", 2.5f, 182, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turn << " " << c.angle);
        clearScreen();
        game.bearingOn = -1;
        aim(c.turn, c.angle);
        drawBearingIndicator();
        EXPECT_EQ(game.bearingShownAngle, c.direction);
        const int x = (c.turn == std::string("R") ? game.redX : game.greenX) - 2;
        const int y = c.turn == std::string("R") ? game.redY : game.greenY;
        const int dx = c.tick == 0 ? 1 : c.tick == 180 ? -1 : 0;
        const int dy = c.tick == 90 ? 1 : c.tick == 270 ? -1 : 0;
        int tickPixels = 0;
        for (int r = 27; r <= 33; ++r)
            tickPixels += vgaPixel(x + dx * r, y + dy * r) == 7;
        EXPECT_EQ(tickPixels, c.drawn ? 7 : 0);
        EXPECT_EQ(countPixels(8), 0);
    }
}

// A whole turn more or less draws the same picture.
TEST_F(BearingTest, AnglesBeyondAWholeTurn)
{
    aim("R", 40);
    drawBearingIndicator();
    const std::vector<uint8_t> at40 = screenPixels();
    EXPECT_EQ(countPixels(8), 0);   // the tick at 320 is left out

    clearScreen();
    game.bearingOn = -1;
    aim("R", 400);
    drawBearingIndicator();
    EXPECT_EQ(game.bearingShownAngle, -400);
    EXPECT_EQ(screenPixels(), at40);
}

// The second call erases exactly what the first drew, at the direction drawn, even
// when the angle has changed since and where the dial runs off the screen.
TEST_F(BearingTest, TwoCallsRestoreTheScreen)
{
    const struct {
        const char* turn;
        int16_t shipX, shipY;
        float angle, laterAngle;
    } cases[] = {
        {"R", 100, 200, 33, 70},
        {"G", 630, 470, 10, 10},
        {"R", 5, 60, -120, 0},
        {"G", 638, 2, 200, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turn << " at " << c.shipX << "," << c.shipY);
        for (int y = 0; y < screenHeight; ++y)
            for (int x = 0; x < screenWidth; ++x)
                vgaSetPixel(x, y, (x * 7 + y * 3) % 16);
        const std::vector<uint8_t> before = screenPixels();
        game.bearingOn = -1;
        game.redX = game.greenX = c.shipX;
        game.redY = game.greenY = c.shipY;
        aim(c.turn, c.angle);

        drawBearingIndicator();
        EXPECT_NE(screenPixels(), before);
        EXPECT_EQ(game.bearingOn, 1);
        const int16_t drawn = game.bearingShownAngle;

        aim(c.turn, c.laterAngle);
        drawBearingIndicator();
        EXPECT_EQ(screenPixels(), before);
        EXPECT_EQ(game.bearingOn, -1);
        EXPECT_EQ(game.bearingShownAngle, drawn);
    }
}

}  // namespace
