// Tests of the flight and its effects on hand-built fields: explosions and their pace,
// the launch sound, the pull, the missile's path, its endings and the hit colours.
#include <cmath>
#include <string>
#include <vector>

#include "flight/effects.h"
#include "flight/missile.h"
#include "platform/clock.h"
#include "tests/test_support.h"

namespace {

constexpr double unitSeconds = 1 / (40 * ticksPerSecond);

struct Box {
    int left = 9999, top = 9999, right = -1, bottom = -1;
    bool operator==(const Box&) const = default;
};

// The smallest rectangle around every non-black pixel of the playfield above the
// message row.
Box drawnBox()
{
    Box box;
    for (int y = 54; y < 464; ++y)
        for (int x = 0; x < screenWidth; ++x)
            if (vgaPixel(x, y) != 0) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "(" << b.left << ", " << b.top << ")-(" << b.right << ", " << b.bottom << ")";
}

// n keys that the flight reads and drops, then Enter: a flight that nothing else ends
// stops at step n + 1, and a flight that ended earlier leaves the Enter for a message
// that waits for a key.
std::string droppedKeysThenEnter(int n)
{
    std::string script;
    for (int i = 0; i < n; ++i)
        script += "x ";
    return script + "Enter";
}

class EffectsTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        game.soundOn = -1;
    }
    // Virtual seconds that f takes.
    double timed(const std::function<void()>& f)
    {
        double start = headless.virtualTime;
        EXPECT_EQ(run(f), -1);
        return headless.virtualTime - start;
    }
};

class FlightTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        game.pi = 3.1415f;
        game.stepDivisorBase = 10;
        game.stepDivisorPerPlanet = 0;
        game.maxPlanets = 7;
        game.planetCount = 0;   // the destruction pass visits only the rows a test fills
        game.soundOn = -1;
        game.turn = "R";
        missileImage = Image{3, 3, std::vector<uint8_t>(9, 15)};
    }
    void aim(const std::string& turn, int16_t x, int16_t y, float angle, float velocity)
    {
        game.turn = turn;
        if (turn == "R") {
            game.redX = x;
            game.redY = y;
            game.redAngle = angle;
            game.redVelocity = velocity;
        } else {
            game.greenX = x;
            game.greenY = y;
            game.greenAngle = angle;
            game.greenVelocity = velocity;
        }
    }
    void planet(int row, float density, float size, float centreX, float centreY)
    {
        planetTable[row].density = density;
        planetTable[row].size = size;
        planetTable[row].centreX = centreX;
        planetTable[row].centreY = centreY;
    }
    // Flies with n dropped keys before an Enter; returns the number of keyboard polls.
    int fly(int droppedKeys)
    {
        keys(droppedKeysThenEnter(droppedKeys), 60);
        int before = headless.polls;
        EXPECT_EQ(run(flyMissile), -1);
        return headless.polls - before;
    }
};

// ---------------------------------------------------------------- effects

TEST_F(EffectsTest, DelayUnitsWaitFortiethsOfATick)
{
    const struct {
        int16_t units;
        double seconds;
    } cases[] = {{0, 0}, {-1, 0}, {-32768, 0}, {1, unitSeconds}, {40, 1 / ticksPerSecond},
                 {728, 1.0}};
    for (const auto& c : cases)
        EXPECT_NEAR(timed([&] { delayUnits(c.units); }), c.seconds, 1e-9) << c.units;
}

// The growing waits show in the tone log: each ring's first tone follows the previous
// ring's after its two tones of two units each and its wait (all growing waits are at
// least 2 units).
TEST_F(EffectsTest, ExplosionWaitsFollowTheRingRadius)
{
    const struct {
        int16_t size;
        int growing, shrinking;
    } cases[] = {{5, 50, 49}, {30, 271, 242}, {75, 573, 395}, {90, 645, 395}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        game.soundOn = -1;
        headless.tones.clear();
        double quiet = timed([&] { explode(320, 240, c.size); });
        EXPECT_NEAR(quiet / unitSeconds, c.growing + c.shrinking, 1e-6);
        EXPECT_TRUE(headless.tones.empty());

        game.soundOn = 1;
        headless.tones.clear();
        timed([&] { explode(320, 240, c.size); });
        ASSERT_EQ(headless.tones.size(), size_t(4 * c.size));
        const auto& firstShrinking = headless.tones[2 * c.size];
        EXPECT_EQ(firstShrinking.frequency, c.size * 20 + 37);
        double growing = (firstShrinking.start - headless.tones[0].start) / unitSeconds;
        EXPECT_NEAR(growing - 2 * c.size, c.growing, 1e-6);
    }
}

TEST_F(EffectsTest, ExplosionTonesRiseWithTheRingsAndFallBack)
{
    game.soundOn = 1;
    timed([] { explode(100, 100, 3); });
    const double expected[] = {57, 120, 77, 140, 97, 160, 97, 160, 77, 140, 57, 120};
    ASSERT_EQ(headless.tones.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(headless.tones[i].frequency, expected[i]) << i;
        EXPECT_NEAR(headless.tones[i].duration, 0.05 / ticksPerSecond, 1e-12) << i;
    }
}

// The disc ends black, planet pixels included, with no red left behind; with sound off
// it looks the same.
TEST_F(EffectsTest, ExplosionLeavesABlackCraterAndLooksTheSameWithoutSound)
{
    std::vector<uint8_t> pictures[2];
    for (int16_t soundOn : {1, -1}) {
        clearScreen();
        drawCircle(300, 250, 60, 15);
        floodFill(300, 250, 5, 15);
        game.soundOn = soundOn;
        timed([] { explode(330.5f, 250.5f, 20); });   // halves to even: centre (330, 250)
        pictures[soundOn == 1] = screenPixels();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(countPixels(4), 0);
    EXPECT_EQ(countPixels(12), 0);
    for (int y = 230; y <= 270; ++y)
        for (int x = 310; x <= 350; ++x) {
            double r = std::hypot(x - 330, y - 250);
            if (r <= 19) {
                EXPECT_EQ(vgaPixel(x, y), 0) << x << "," << y;
            } else if (r >= 22) {
                EXPECT_EQ(vgaPixel(x, y), 5) << x << "," << y;
            }
        }
}

// Enter can end a flight anywhere within 2000 pixels: what lies off the screen is not
// drawn, and the tones and waits are made all the same.
TEST_F(EffectsTest, ExplosionsOffTheScreenKeepTheirTonesAndWaits)
{
    const struct {
        float x, y;
    } centres[] = {{2000, 2000}, {-1500, 300}, {-3, 300}, {639, 479}};
    for (const auto& c : centres) {
        SCOPED_TRACE(c.x);
        clearScreen();
        fillBox(0, 200, 639, 479, 5);
        game.soundOn = -1;
        EXPECT_NEAR(timed([&] { explode(c.x, c.y, 5); }) / unitSeconds, 99, 1e-6);
        EXPECT_EQ(countPixels(4), 0);
        EXPECT_EQ(countPixels(12), 0);
        game.soundOn = 1;
        headless.tones.clear();
        timed([&] { explode(c.x, c.y, 5); });
        EXPECT_EQ(headless.tones.size(), 20u);
    }
}

TEST_F(EffectsTest, LaunchSoundFallsInFortyTwoPairs)
{
    game.soundOn = 1;
    timed(playLaunchSound);
    ASSERT_EQ(headless.tones.size(), 84u);
    for (int pair = 0; pair < 42; ++pair) {
        const ToneRecord& low = headless.tones[2 * pair];
        const ToneRecord& high = headless.tones[2 * pair + 1];
        EXPECT_EQ(low.frequency, 450 - 10 * pair);
        EXPECT_EQ(high.frequency, 490 - 10 * pair);
        EXPECT_NEAR(low.duration, 0.04 / ticksPerSecond, 1e-12);
        // A tone of 0.04 ticks outlasts the one-unit wait, so the tones join without gaps.
        EXPECT_NEAR(high.start, low.start + low.duration, 1e-9);
        if (pair > 0) {
            EXPECT_NEAR(low.start, headless.tones[2 * pair - 1].start + low.duration, 1e-9);
        }
    }

    headless.tones.clear();
    game.soundOn = -1;
    EXPECT_EQ(timed(playLaunchSound), 0);
    EXPECT_TRUE(headless.tones.empty());
}

// ---------------------------------------------------------------- pull

// F = 160.08 x density x size / (distance^2 x divisor), split by the angle to the centre.
TEST_F(FlightTest, PullOfARowFromItsDensitySizeAndDistance)
{
    const float f = 0.0016008f;   // density 2, size 3, distance 100, divisor 60
    const struct {
        float missileX, missileY, centreX, centreY;
        float distance, pullX, pullY;
    } cases[] = {
        {300, 300, 400, 300, 100, f, 0},
        {300, 300, 200, 300, 100, -f, 0},
        {300, 300, 360, 380, 100, 0.6f * f, 0.8f * f},
        {300, 300, 240, 220, 100, -0.6f * f, -0.8f * f},
        {300, 300, 240, 380, 100, -0.6f * f, 0.8f * f},
        // Straight below or above, the row keeps its angle (0 on a fresh field), so the
        // planet pulls sideways.
        {300, 300, 300, 400, 100, f, 0},
        {300, 300, 300, 200, 100, f, -0.0f},
        // dx and dy are rounded to whole pixels, halves to even.
        {300.5f, 300, 400, 300, 100, f, 0},
        {301.5f, 300, 400, 300, 98, f * 10000 / (98 * 98), 0},
        {300, 299.5f, 400, 300, 100, f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.centreX << "," << c.centreY << " from "
                                        << c.missileX << "," << c.missileY);
        for (auto& row : planetTable)
            row = PlanetRow{};
        // Five planets: (5 - 2) x 2 + 54 = 60.
        game.planetCount = 5;
        game.stepDivisorPerPlanet = 2;
        game.stepDivisorBase = 54;
        planet(3, 2, 3, c.centreX, c.centreY);
        float vx = 0.25f, vy = -0.5f;
        addPlanetPulls(c.missileX, c.missileY, vx, vy);
        EXPECT_FLOAT_EQ(planetTable[3].distance, c.distance);
        EXPECT_NEAR(planetTable[3].pull, f * 10000 / (c.distance * c.distance), 1e-9);
        EXPECT_NEAR(planetTable[3].pullX, c.pullX, 1e-9);
        EXPECT_NEAR(planetTable[3].pullY, c.pullY, 1e-9);
        EXPECT_FLOAT_EQ(vx, 0.25f + planetTable[3].pullX);
        EXPECT_FLOAT_EQ(vy, -0.5f + planetTable[3].pullY);
    }
}

TEST_F(FlightTest, StraightAboveARowKeepsItsLastAngle)
{
    planet(1, 1, 1, 300, 400);
    planetTable[1].offsetAngle = 0.5f;
    float vx = 0, vy = 0;
    addPlanetPulls(300, 300, vx, vy);
    EXPECT_EQ(planetTable[1].offsetAngle, 0.5f);
    EXPECT_NEAR(planetTable[1].pullX, std::cos(0.5) * planetTable[1].pull, 1e-9);
    EXPECT_NEAR(planetTable[1].pullY, std::sin(0.5) * planetTable[1].pull, 1e-9);
}

// Every visited row is computed, planet or not; empty and destroyed rows pull nothing,
// also from their own centre, and a planet's row pulls nothing from its very centre.
TEST_F(FlightTest, RowsAtDistanceZeroPullNothing)
{
    const struct {
        float x, y;
    } positions[] = {{0, 0}, {-1, 0}, {400, 300}, {400.4f, 299.6f}};
    for (const auto& p : positions) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        for (auto& row : planetTable)
            row = PlanetRow{};
        planet(2, 0, 0, -1, 0);     // destroyed
        planet(3, 3, 3, 400, 300);  // a planet
        float vx = 0.125f, vy = 0.25f;
        addPlanetPulls(p.x, p.y, vx, vy);
        for (int i = 1; i <= game.maxPlanets; ++i) {
            const PlanetRow& row = planetTable[i];
            EXPECT_TRUE(std::isfinite(row.pull) && std::isfinite(row.pullX) &&
                        std::isfinite(row.pullY))
                << i;
            if (row.distance == 0 || row.density == 0) {
                EXPECT_EQ(row.pull, 0) << i;
            }
        }
        if (p.x < 400)
            continue;
        EXPECT_EQ(planetTable[3].distance, 0);
        EXPECT_EQ(vx, 0.125f);
        EXPECT_EQ(vy, 0.25f);
    }
}

// ---------------------------------------------------------------- the path

// Angle 0 points at the other side of the screen, positive angles up, for both players.
TEST_F(FlightTest, LaunchDirectionsOfBothPlayers)
{
    const struct {
        const char* turn;
        float angle;
        Box drawn;           // trail and image after ten steps of one pixel
        float shotAngle;
    } cases[] = {
        {"R", 0, {300, 299, 311, 301}, 0},
        {"G", 0, {289, 299, 300, 301}, 180},
        {"R", 90, {299, 289, 301, 300}, -90},
        {"G", 90, {299, 289, 301, 300}, 270},
        {"R", -90, {299, 300, 301, 311}, 90},
        {"R", 45, {300, 292, 308, 300}, -45},
        {"G", 45, {292, 292, 300, 300}, 225},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turn << " " << c.angle);
        clearScreen();
        aim(c.turn, 300, 300, c.angle, 10);
        EXPECT_EQ(fly(9), 10);
        EXPECT_EQ(drawnBox(), c.drawn);
        EXPECT_EQ(game.shotAngle, c.shotAngle);
        EXPECT_EQ(game.shotSpeed, 1);
    }
}

// Without planets the missile flies at constant speed until it strays past 2000; the
// trail runs one step behind the image, and leaving the window blanks the image.
TEST_F(FlightTest, WithoutPlanetsTheMissileFliesStraightUntilItIsGone)
{
    const struct {
        const char* turn;
        int16_t launchX;
        int goneAtStep, trailLeft, trailRight, colour;
    } cases[] = {{"R", 100, 1901, 100, 634, 8}, {"G", 500, 2501, 4, 500, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.turn);
        clearScreen();
        aim(c.turn, c.launchX, 300, 0, 10);
        // The missile-gone message takes the Enter.
        EXPECT_EQ(fly(c.goneAtStep), c.goneAtStep + 1);
        EXPECT_EQ(countPixels(c.colour, 0, 300, 639, 300), c.trailRight - c.trailLeft + 1);
        EXPECT_EQ(countPixels(c.colour, c.trailLeft, 300, c.trailRight, 300), c.trailRight - c.trailLeft + 1);
        EXPECT_EQ(drawnBox(), (Box{c.trailLeft, 300, c.trailRight, 300}));
        EXPECT_EQ(textAt(30, 20, 15), c.turn == std::string("R") ? " Green's Turn. " : " Red's Turn.  C");
    }
}

// |newX| or |newY| above 2000 is gone, 2000 itself is not. A row at a known place
// measures the position of the last step: from 2000 it is 1999 away, from 2000.5 it
// would be 2000 (halves to even).
TEST_F(FlightTest, GoneBeyond2000ButNotAt2000)
{
    const struct {
        const char* turn;
        int16_t x, y;
        float angle;
        float markX, markY;
    } cases[] = {
        {"R", 1998, 300, 0, 1, 300},
        {"G", -1998, 300, 0, -1, 300},
        {"R", 300, -1998, 90, 300, -1},
        {"R", 300, 1998, -90, 300, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        planet(1, 0, 0, c.markX, c.markY);
        aim(c.turn, c.x, c.y, c.angle, 5);   // half a pixel a step
        EXPECT_EQ(fly(5), 6);                // gone in step 5; the message takes the Enter
        EXPECT_EQ(planetTable[1].distance, 1999);
    }
}

// The window below the information area: 2..636 across, 58..462 down, ends included.
TEST_F(FlightTest, TheMissileIsDrawnOnlyInsideTheWindow)
{
    const struct {
        int16_t x, y;
        bool visible;
    } cases[] = {{2, 300, true},    {1, 300, false},  {636, 300, true}, {637, 300, false},
                 {300, 58, true},   {300, 57, false}, {300, 462, true}, {300, 463, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        clearScreen();
        aim("R", c.x, c.y, 0, 0);   // stays where it is
        fly(2);
        if (c.visible) {
            EXPECT_EQ(drawnBox(), (Box{c.x - 1, c.y - 1, c.x + 1, c.y + 1}));
            EXPECT_EQ(vgaPixel(c.x, c.y), 8 ^ 15);   // the trail's first point, under the image
        } else {
            EXPECT_EQ(countPixels(0, 0, 0, 639, 463), screenWidth * 464);
        }
    }
}

// Outside the window there is no trail and no hit test; the first visible step after a
// return joins the last two positions outside with one trail segment, and the image put
// and removed at the position outside (partly off the screen) leaves no mark.
TEST_F(FlightTest, ReturningIntoTheWindow)
{
    const struct {
        int16_t x, y;
        float angle, velocity;
        int steps;
        Box drawn;
        int trailX, trailY;     // the joining segment's end outside the image
    } cases[] = {
        {300, 40, -90, 10, 18, {299, 56, 301, 59}, 300, 56},   // down out of the information area
        {-10, 300, 0, 20, 6, {0, 299, 3, 301}, 0, 300},        // back from off the left edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        clearScreen();
        aim("R", c.x, c.y, c.angle, c.velocity);
        EXPECT_EQ(fly(c.steps - 1), c.steps);
        EXPECT_EQ(drawnBox(), c.drawn);
        EXPECT_EQ(vgaPixel(c.trailX, c.trailY), 8);
        // The image and one or two trail pixels, one of them under the image.
        EXPECT_EQ(screenWidth * 464 - countPixels(0, 0, 0, 639, 463), 10);
    }
}

TEST_F(FlightTest, VelocityChangesBeforeThePosition)
{
    // Density 3, size 3, 30 pixels, divisor 1: a pull of 1.6008 in the first step.
    game.stepDivisorBase = 1;
    planet(1, 3, 3, 330, 300);
    aim("R", 300, 300, 0, 0);
    fly(0);
    EXPECT_NEAR(planetTable[1].pull, 1.6008, 1e-6);
    // Moved by the pull in the same step: the image is at 301.6, the trail point at 300.
    EXPECT_EQ(drawnBox(), (Box{300, 299, 303, 301}));
}

// Only an edited settings file makes the divisor 0 or less; the flight uses 60 then.
TEST_F(FlightTest, ADivisorOfZeroOrLessFliesAsSixty)
{
    for (float perPlanet : {-5.0f, -10.0f}) {
        SCOPED_TRACE(perPlanet);
        clearScreen();
        game.planetCount = 4;
        game.stepDivisorPerPlanet = perPlanet;   // 2 x perPlanet + 10
        aim("R", 300, 300, 0, 60);
        fly(9);
        EXPECT_EQ(game.shotSpeed, 1);
        EXPECT_EQ(drawnBox(), (Box{300, 299, 311, 301}));
    }
}

// ---------------------------------------------------------------- endings

TEST_F(FlightTest, EnterEndsTheFlightWithACraterOnlyOutsideTheGuard)
{
    const struct {
        int enterStep;
        bool crater;
    } cases[] = {{1, false}, {5, false}, {25, false}, {26, true}, {40, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.enterStep);
        clearScreen();
        headless.tones.clear();
        game.soundOn = 1;
        aim("R", 300, 300, 0, 10);
        EXPECT_EQ(fly(c.enterStep - 1), c.enterStep);
        const int x = 300 + c.enterStep;
        if (c.crater) {
            EXPECT_EQ(headless.tones.size(), 20u);
            EXPECT_EQ(countPixels(0, x - 4, 296, x + 4, 304), 81);
            EXPECT_EQ(drawnBox(), (Box{300, 300, x - 7, 300}));   // the rings reach radius 6
        } else {
            EXPECT_TRUE(headless.tones.empty());
            EXPECT_EQ(drawnBox(), (Box{300, 299, x + 1, 301}));   // the image stays
        }
        EXPECT_EQ(game.lastKey, "\r");
        EXPECT_EQ(textAt(30, 20, 14), " Green's Turn.");
    }
}

// The 30000th step is made in full: its Enter would still end the flight; one more and
// the missile is out of gas, whose message (tones, then a key) takes the Enter.
TEST_F(FlightTest, ThirtyThousandStepsAtMost)
{
    game.soundOn = 1;
    aim("G", 300, 300, 0, 0);
    EXPECT_EQ(fly(30000), 30001);
    ASSERT_EQ(headless.tones.size(), 7u);
    EXPECT_EQ(headless.tones.front().frequency, 100);
    EXPECT_EQ(headless.tones.back().frequency, 40);
    EXPECT_EQ(textAt(30, 20, 12), " Red's Turn.");

    headless.tones.clear();
    EXPECT_EQ(fly(29999), 30000);   // Enter in step 30000
    EXPECT_TRUE(headless.tones.empty());
}

// The missile falls one pixel a step onto two pixels side by side; each reads its
// colour XOR 15 under the image, and the first matching kind decides.
TEST_F(FlightTest, WhatTheTwoPixelsUnderTheMissileHit)
{
    enum Outcome { Crater7, Crater10, Crater13, RedWins, GreenWins, Nothing };
    const struct {
        int left, right;     // colours under the pair
        Outcome outcome;
    } cases[] = {
        {15, 0, Crater10},   {0, 15, Crater10},  {5, 0, Crater13},   {13, 0, Crater10},
        {11, 0, Crater7},    {0, 11, Crater7},   {11, 5, Crater13},  {15, 5, Crater13},
        {11, 13, Crater10},  {5, 4, Crater13},   {10, 11, Crater7},  {12, 15, Crater10},
        {10, 0, RedWins},    {2, 0, RedWins},    {0, 2, RedWins},    {4, 0, GreenWins},
        {12, 0, GreenWins},  {0, 12, GreenWins}, {10, 4, RedWins},   {4, 2, RedWins},
        {14, 9, Nothing},    {8, 6, Nothing},    {1, 3, Nothing},    {7, 0, Nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " beside " << c.right);
        clearScreen();
        headless.tones.clear();
        game.redHits = game.greenHits = game.roundOver = 0;
        game.soundOn = 1;
        game.greenX = 500;
        game.greenY = 300;
        plot(300, 200, c.left);
        plot(301, 200, c.right);
        aim("R", 300, 100, -90, 10);
        int polls = fly(100);   // lands in step 100
        const size_t tones = headless.tones.size();
        switch (c.outcome) {
        case Crater7:
        case Crater10:
        case Crater13: {
            const int size = c.outcome == Crater7 ? 7 : c.outcome == Crater10 ? 10 : 13;
            EXPECT_EQ(polls, 100);
            EXPECT_EQ(tones, size_t(4 * size));
            EXPECT_EQ(headless.tones[2 * size - 1].frequency, size * 20 + 100);
            EXPECT_EQ(game.roundOver, 0);
            EXPECT_EQ(textAt(30, 20, 14), " Green's Turn.");
            break;
        }
        case RedWins:
        case GreenWins:
            EXPECT_EQ(polls, 100);
            EXPECT_EQ(tones, size_t(4 * 10 + 4 * 30));
            EXPECT_EQ(game.redHits, c.outcome == RedWins);
            EXPECT_EQ(game.greenHits, c.outcome == GreenWins);
            EXPECT_EQ(game.roundOver, 1);
            break;
        case Nothing:
            EXPECT_EQ(polls, 101);        // on to the Enter
            EXPECT_EQ(tones, 20u);
            EXPECT_EQ(game.roundOver, 0);
            break;
        }
    }
}

// No hit test within 25 pixels of the launch point, nor in the step that leaves them.
TEST_F(FlightTest, TheLaunchGuardHoldsOffTheHitTest)
{
    const struct {
        int row;         // planet outline under the path, falling from row 100
        bool hit;
    } cases[] = {{101, false}, {125, false}, {126, false}, {127, true}, {140, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        clearScreen();
        headless.tones.clear();
        game.soundOn = 1;
        plot(300, c.row, 15);
        aim("R", 300, 100, -90, 10);
        int polls = fly(199);
        if (c.hit) {
            EXPECT_EQ(polls, c.row - 100);
            EXPECT_EQ(headless.tones.size(), 40u);
        } else {
            EXPECT_EQ(polls, 200);
            EXPECT_EQ(headless.tones.size(), 20u);
        }
    }
}

TEST_F(FlightTest, AShipHitScoresAndEndsTheRound)
{
    const struct {
        const char* turn;
        int shipColour;      // under the point of impact
        int targetX, targetY;
        const char* winnerLine;
        int16_t redHits, greenHits;
    } cases[] = {
        {"R", 10, 540, 400, " !!! Red Wins !!! ", 1, 0},
        {"R", 4, 300, 100, "!!! Green Wins !!!", 0, 1},   // back onto its own ship
        {"G", 4, 100, 400, "!!! Green Wins !!!", 0, 1},
        {"G", 2, 300, 100, " !!! Red Wins !!! ", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.turn << " onto " << c.shipColour);
        clearScreen();
        game.redHits = game.greenHits = game.roundOver = 0;
        game.redX = 100;
        game.redY = 400;
        game.greenX = 540;
        game.greenY = 400;
        fillBox(80, 380, 120, 420, 4);
        fillBox(520, 380, 560, 420, 2);
        fillBox(290, 200, 310, 210, c.shipColour);
        aim(c.turn, 300, 100, -90, 10);   // straight down for either player
        EXPECT_EQ(fly(100), 100);
        EXPECT_EQ(game.redHits, c.redHits);
        EXPECT_EQ(game.greenHits, c.greenHits);
        EXPECT_EQ(game.roundOver, 1);
        EXPECT_EQ(textAt(5, 32, 18), c.winnerLine);
        EXPECT_EQ(textAt(5, 2, 16), "Red's Hits  =  " + std::to_string(c.redHits));
        EXPECT_EQ(textAt(5, 61, 18), "Green's Hits  =  " + std::to_string(c.greenHits));
        EXPECT_EQ(textAt(30, 13, 24), "Press F2 for a new round");
        // The missile's explosion of 10 and the target ship's of 30 leave black discs.
        EXPECT_EQ(countPixels(0, 292, 192, 308, 208), 17 * 17);
        EXPECT_EQ(countPixels(0, c.targetX - 20, c.targetY - 20, c.targetX + 20, c.targetY + 20), 41 * 41);
    }
}

// The calibration times its flights onto the target ship and needs no round ending.
TEST_F(FlightTest, ACalibrationShipHitReturnsQuietly)
{
    game.calibrating = 1;
    game.soundOn = 1;
    fillBox(290, 200, 310, 210, 2);
    aim("R", 300, 100, -90, 10);
    EXPECT_EQ(fly(100), 100);
    EXPECT_TRUE(headless.tones.empty());
    EXPECT_EQ(game.redHits, 0);
    EXPECT_EQ(game.roundOver, 0);
    EXPECT_EQ(vgaPixel(300, 200), 2 ^ 15);   // the image stays where it hit
    EXPECT_EQ(textAt(30, 20, 4), "    ");
}

// The crater's explosion blackens the centre of the planet hit, whose own explosion
// blackens the next one's centre; a row already looked at is not looked at again.
TEST_F(FlightTest, PlanetsWhoseCentreIsBlackenedBlowUp)
{
    game.soundOn = 1;
    game.stepDivisorBase = 1000;   // keeps the pull of the rows from bending the path
    fillBox(200, 200, 460, 300, 5);
    game.planetCount = 4;
    planet(1, 1, 1, 300, 240);   // blackened only after its turn in the pass
    planet(2, 1, 1, 300, 206);   // inside the crater of 13
    planet(3, 2, 2, 300, 228);   // inside planet 2's explosion of 25
    planet(4, 3, 1, 440, 206);   // far from all
    aim("R", 300, 150, -90, 10000);   // 10 pixels a step: lands in step 5
    EXPECT_EQ(fly(100), 5);
    const struct {
        float density, size, centreX, centreY;
    } expected[] = {{0, 0, 0, 0}, {1, 1, 300, 240}, {0, 0, -1, 0}, {0, 0, -1, 0}, {3, 1, 440, 206}};
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(planetTable[i].density, expected[i].density) << i;
        EXPECT_EQ(planetTable[i].size, expected[i].size) << i;
        EXPECT_EQ(planetTable[i].centreX, expected[i].centreX) << i;
        EXPECT_EQ(planetTable[i].centreY, expected[i].centreY) << i;
    }
    EXPECT_EQ(vgaPixel(300, 240), 0);
    EXPECT_EQ(vgaPixel(440, 206), 5);
    // Crater 13, then planet 2 of radius 25, then planet 3 of radius 50.
    ASSERT_EQ(headless.tones.size(), size_t(4 * (13 + 25 + 50)));
    EXPECT_EQ(headless.tones[4 * 13 + 2 * 25 - 1].frequency, 25 * 20 + 100);
    EXPECT_EQ(headless.tones.back().frequency, 20 + 100);
    EXPECT_EQ(textAt(30, 20, 14), " Green's Turn.");
}

}  // namespace
