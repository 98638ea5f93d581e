// Tests: building the random field (placement check, planet counts, draw order, the
// restart of a crowded field) and drawing it (stars, planets, ships, redraws).
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/random.h"
#include "playfield/field.h"
#include "shell/title_picture.h"
#include "tests/golden.h"
#include "tests/test_support.h"
#include "turn/status_message.h"
#include "turn/turn_loop.h"

namespace {

// Puts the virtual clock inside the given tick of the day (the host starts at noon).
void atTick(HeadlessHost& host, long tick)
{
    host.virtualTime = double(tick) / ticksPerSecond - 12 * 3600.0 + 0.001;
}

void setBox(int row, int left, int right, int top, int bottom)
{
    boxTable[row] = BoxRow{0, int16_t(left), int16_t(right), int16_t(top), int16_t(bottom)};
}

bool overlap(const BoxRow& a, const BoxRow& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Everything a built field must satisfy; empty when it does.
std::string fieldProblems()
{
    std::string problems;
    auto fail = [&](const std::string& what) { problems += what + "; "; };
    std::vector<int> used;
    for (int i = 1; i <= 8; ++i) {
        const PlanetRow& p = planetTable[i];
        const BoxRow& b = boxTable[i];
        if (i > game.planetCount) {
            if (p.density != 0 || p.size != 0 || p.centreX != 0 || p.centreY != 0 || b.left != 0 ||
                b.right != 0 || b.top != 0 || b.bottom != 0)
                fail("row " + std::to_string(i) + " beyond the planets is not empty");
            continue;
        }
        if (p.density < 1 || p.density > 3 || p.size < 1 || p.size > 3)
            fail("planet " + std::to_string(i) + " has density/size out of range");
        const int r = 25 * int(p.size) + 10;
        if (b.left != p.centreX - r || b.right != p.centreX + r || b.top != p.centreY - r ||
            b.bottom != p.centreY + r)
            fail("planet " + std::to_string(i) + " box does not match its centre and size");
        used.push_back(i);
    }
    if (boxTable[9].left != game.redX - 25 || boxTable[9].right != game.redX + 25 ||
        boxTable[9].top != game.redY - 15 || boxTable[9].bottom != game.redY + 15)
        fail("red box does not match the ship");
    if (boxTable[10].left != game.greenX - 30 || boxTable[10].right != game.greenX + 30 ||
        boxTable[10].top != game.greenY - 15 || boxTable[10].bottom != game.greenY + 15)
        fail("green box does not match the ship");
    if (game.redX < 58 || game.redX > 319 || game.greenX < 355 || game.greenX > 611)
        fail("a ship lies outside its half");
    used.push_back(9);
    used.push_back(10);
    for (size_t a = 0; a < used.size(); ++a) {
        const BoxRow& b = boxTable[used[a]];
        if (b.left < 2 || b.right > 638 || b.top < 85 || b.bottom > 478)
            fail("box " + std::to_string(used[a]) + " leaves the allowed area");
        for (size_t c = 0; c < a; ++c)
            if (overlap(b, boxTable[used[c]]))
                fail("boxes " + std::to_string(used[c]) + " and " + std::to_string(used[a]) + " overlap");
    }
    return problems;
}

Image solidImage(int width, int height, uint8_t body, uint8_t corner)
{
    Image image;
    image.width = int16_t(width);
    image.height = int16_t(height);
    image.pixels.assign(size_t(width) * height, body);
    image.pixels[0] = corner;
    return image;
}

}  // namespace

class Placement : public GameTest {};

// The check of one box against the allowed area and the boxes of the rows before it.
TEST_F(Placement, AllowedAreaAndStrictOverlap)
{
    struct Case {
        const char* what;
        int row;
        BoxRow box;
        std::vector<std::tuple<int, BoxRow>> earlier;
        int expected;
    };
    // A planet of size 3 spans centre +-85, 171 pixels with its edges.
    auto planet3 = [](int x, int y) { return BoxRow{0, int16_t(x - 85), int16_t(x + 85), int16_t(y - 85), int16_t(y + 85)}; };
    const Case cases[] = {
        {"size 3 at x 86 leaves the left edge", 1, planet3(86, 200), {}, 1},
        {"size 3 at x 87 touches left 2", 1, planet3(87, 200), {}, 0},
        {"size 3 at y 169 reaches above 85", 1, planet3(300, 169), {}, 1},
        {"size 3 at y 170 touches top 85", 1, planet3(300, 170), {}, 0},
        {"size 3 at x 553 touches right 638", 1, planet3(553, 200), {}, 0},
        {"size 3 at x 554 leaves the right edge", 1, planet3(554, 200), {}, 1},
        {"size 3 at y 393 touches bottom 478", 1, planet3(300, 393), {}, 0},
        {"size 3 at y 394 leaves the bottom", 1, planet3(300, 394), {}, 1},
        {"left on an earlier right is no overlap", 2, {0, 200, 270, 100, 170}, {{1, {0, 130, 200, 100, 170}}}, 0},
        {"one pixel further overlaps", 2, {0, 199, 269, 100, 170}, {{1, {0, 130, 200, 100, 170}}}, 1},
        {"top on an earlier bottom is no overlap", 2, {0, 130, 200, 170, 240}, {{1, {0, 130, 200, 100, 170}}}, 0},
        {"one row further overlaps", 2, {0, 130, 200, 169, 239}, {{1, {0, 130, 200, 100, 170}}}, 1},
        {"a box inside another overlaps", 2, {0, 150, 160, 120, 130}, {{1, {0, 130, 200, 100, 170}}}, 1},
        {"later rows are not compared", 2, {0, 150, 160, 120, 130}, {{3, {0, 130, 200, 100, 170}}}, 0},
        {"the red ship against empty planet rows", 9, {0, 100, 150, 200, 230}, {}, 0},
        {"the red ship against planet 8", 9, {0, 100, 150, 200, 230}, {{8, {0, 120, 190, 180, 250}}}, 1},
        {"green meets red near the middle", 10, {0, 325, 385, 200, 230}, {{9, {0, 294, 344, 210, 240}}}, 1},
        {"green beside red", 10, {0, 344, 404, 200, 230}, {{9, {0, 294, 344, 210, 240}}}, 0},
    };
    for (const Case& c : cases) {
        for (auto& row : boxTable)
            row = BoxRow{};
        for (const auto& [row, box] : c.earlier)
            boxTable[row] = box;
        boxTable[c.row] = c.box;
        game.checkRow = int16_t(c.row);
        game.overlapFound = 0;
        checkPlacement();
        EXPECT_EQ(game.overlapFound, c.expected) << c.what;
    }
}

TEST_F(Placement, APassingBoxLeavesTheFlagAsItWas)
{
    setBox(1, 100, 200, 100, 200);
    game.checkRow = 1;
    game.overlapFound = 1;
    checkPlacement();
    EXPECT_EQ(game.overlapFound, 1);
}

class FieldBuilding : public GameTest {};

TEST_F(FieldBuilding, PlanetCountsFollowMaxPlanetsAndEveryFieldIsValid)
{
    struct Case {
        int maxPlanets, fewest, most;
    };
    // 2 gives 3 planets: floor(rnd x -1) + 4, and 4 only when rnd is exactly 0.
    const Case cases[] = {{7, 4, 7}, {6, 4, 6}, {5, 4, 5}, {4, 4, 4}, {3, 4, 4}, {2, 3, 3}};
    long tick = 800000;
    for (const Case& c : cases) {
        game.maxPlanets = int16_t(c.maxPlanets);
        std::set<int> seen;
        for (int n = 0; n < 60; ++n) {
            atTick(headless, tick);
            tick += 37;
            buildField();
            seen.insert(game.planetCount);
            ASSERT_EQ(fieldProblems(), "") << "maxPlanets " << c.maxPlanets << " tick " << tick;
        }
        EXPECT_EQ(*seen.begin(), c.fewest) << "maxPlanets " << c.maxPlanets;
        EXPECT_EQ(*seen.rbegin(), c.most) << "maxPlanets " << c.maxPlanets;
        EXPECT_EQ(int(seen.size()), c.most - c.fewest + 1) << "maxPlanets " << c.maxPlanets;
    }
}

TEST_F(FieldBuilding, TheClockSeedsTheFieldAndTheDrawsComeInOrder)
{
    game.maxPlanets = 7;
    // The draws as they must come: the count, then density, size, x, y of planet 1, at
    // the first tick from here whose first planet fits at once.
    long tick = 821000;
    int count = 0, density = 0, size = 0, x = 0, y = 0;
    for (bool fits = false; !fits; ++tick) {
        atTick(headless, tick);
        setRandomSeed(0x55);
        randomize(timer());
        count = int(std::floor(rnd() * 4.0)) + 4;
        density = int(std::floor(rnd() * 3.0)) + 1;
        size = int(std::floor(rnd() * 3.0)) + 1;
        x = int(std::floor(rnd() * 590.0)) + 25;
        y = int(std::floor(rnd() * double(414 - 50 * size))) + 55;
        const int r = 25 * size + 10;
        fits = x - r >= 2 && x + r <= 638 && y - r >= 85 && y + r <= 478;
    }
    --tick;

    atTick(headless, tick);
    setRandomSeed(0x55);
    buildField();
    EXPECT_EQ(game.planetCount, count);
    EXPECT_EQ(planetTable[1].density, density);
    EXPECT_EQ(planetTable[1].size, size);
    EXPECT_EQ(planetTable[1].centreX, x);
    EXPECT_EQ(planetTable[1].centreY, y);

    // The same clock reading gives the same field; the next tick another one.
    auto field = [] {
        return std::make_tuple(game.planetCount, planetTable[2].centreX, planetTable[2].centreY,
                               planetTable[3].size, game.redX, game.redY, game.greenX, game.greenY);
    };
    const auto first = field();
    atTick(headless, tick);
    setRandomSeed(0x55);
    buildField();
    EXPECT_EQ(field(), first);
    atTick(headless, tick + 1);
    setRandomSeed(0x55);
    buildField();
    EXPECT_NE(field(), first);
}

TEST_F(FieldBuilding, OnlyThePlayAreaIsCleared)
{
    fillBox(0, 0, 639, 479, 7);
    game.maxPlanets = 7;
    buildField();
    EXPECT_EQ(countPixels(7, 0, 0, 639, 53), 640 * 54);
    EXPECT_EQ(countPixels(0, 0, 54, 639, 479), 640 * 426);
}

// Of all 2^24 generator states, these two start the only fields with seven planets whose
// seventh planet needs more than the attempt limit (2016 draws): the build starts again.
TEST_F(FieldBuilding, ACrowdedFieldIsBuiltAgainFromTheStart)
{
    struct Case {
        long tick;          // clock reading whose seed gives the state's upper 16 bits
        uint32_t lowByte;   // the low byte the reseed keeps from the state before
    };
    const Case cases[] = {{821708, 0x3C}, {922491, 0xC0}};
    game.maxPlanets = 7;
    for (const Case& c : cases) {
        atTick(headless, c.tick);
        setRandomSeed(c.lowByte);
        buildField();
        EXPECT_GE(fieldRestarts, 1) << "tick " << c.tick;
        EXPECT_EQ(game.overlapFound, 0);
        EXPECT_EQ(fieldProblems(), "") << "tick " << c.tick;
        EXPECT_GE(game.planetCount, 4);
        EXPECT_LE(game.planetCount, 7);
    }
    // An ordinary field needs no second start.
    atTick(headless, 821000);
    buildField();
    EXPECT_EQ(fieldRestarts, 0);
}

class FieldDrawing : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        setTitlePalette();
        redShipImage = solidImage(39, 23, 4, 12);
        greenShipImage = solidImage(49, 23, 2, 10);
        game.turn = "R";
        const PlanetRow planets[] = {
            {0, 1, 1, 100, 150},   // density 1, size 1
            {0, 2, 2, 300, 250},   // density 2, size 2
            {0, 3, 3, 500, 250},   // density 3, size 3
            {0, 0, 0, -1, 0},      // destroyed by a flight
        };
        for (int i = 0; i < 4; ++i)
            planetTable[i + 1] = planets[i];
        game.planetCount = 4;
        game.redX = 100;
        game.redY = 400;
        game.greenX = 500;
        game.greenY = 420;
    }

    // Pixels of the bottom row that differ from the message alone, not counting stars,
    // which may fall into the row's top five pixel rows after the prompt.
    int promptDifferences(int code)
    {
        std::vector<int> drawn;
        for (int y = 464; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                drawn.push_back(vgaPixel(x, y));
        fillBox(0, 464, 639, 479, 0);
        showStatusMessage(int16_t(code));
        int differences = 0;
        for (int y = 464; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const int got = drawn[size_t(y - 464) * 640 + x], alone = vgaPixel(x, y);
                const bool star = y <= 468 && alone == 0 && (got == 14 || got == 9);
                differences += got != alone && !star;
            }
        return differences;
    }

    // Every pixel strictly inside the outline of planet i is its body colour.
    int wrongBodyPixels(int i, int body)
    {
        const PlanetRow& p = planetTable[i];
        const int r = 25 * int(p.size) - 1;
        int wrong = 0;
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (dx * dx + dy * dy < r * r && vgaPixel(int(p.centreX) + dx, int(p.centreY) + dy) != body)
                    ++wrong;
        return wrong;
    }
};

TEST_F(FieldDrawing, PlanetsShipsAndThePrompt)
{
    setRandomSeed(1234);
    drawField();
    const int bodies[] = {0, 5, 13, 11};
    for (int i = 1; i <= 3; ++i) {
        const PlanetRow& p = planetTable[i];
        const int r = 25 * int(p.size), cx = int(p.centreX), cy = int(p.centreY);
        EXPECT_EQ(wrongBodyPixels(i, bodies[i]), 0) << "planet " << i;
        EXPECT_EQ(vgaPixel(cx + r, cy), 15) << "planet " << i;
        EXPECT_EQ(vgaPixel(cx - r, cy), 15) << "planet " << i;
        EXPECT_EQ(vgaPixel(cx, cy - r), 15) << "planet " << i;
        EXPECT_EQ(vgaPixel(cx, cy + r), 15) << "planet " << i;
        EXPECT_NE(vgaPixel(cx + r + 1, cy), bodies[i]) << "the fill leaked out of planet " << i;
    }
    // The ship images at their offsets, covering the stars under them.
    EXPECT_EQ(vgaPixel(100 - 22, 400 - 11), 12);
    EXPECT_EQ(countPixels(4, 100 - 22, 400 - 11, 100 + 16, 400 + 11), 39 * 23 - 1);
    EXPECT_EQ(vgaPixel(500 - 26, 420 - 11), 10);
    EXPECT_EQ(countPixels(2, 500 - 26, 420 - 11, 500 + 22, 420 + 11), 49 * 23 - 1);
    EXPECT_EQ(promptDifferences(RedTurn), 0);

    game.turn = "G";
    drawField();
    EXPECT_EQ(promptDifferences(GreenTurn), 0);
}

TEST_F(FieldDrawing, ADestroyedPlanetLeavesNoMark)
{
    setRandomSeed(99);
    drawField();
    const std::vector<uint8_t> withRow = screenPixels();
    clearScreen();
    game.planetCount = 3;
    setRandomSeed(99);
    drawField();
    EXPECT_TRUE(screenPixels() == withRow);
}

TEST_F(FieldDrawing, StarsInTheirRangesYellowThenBlue)
{
    // The exact order: x then y for each star, yellow before blue, a later star over an
    // earlier one.
    setRandomSeed(4321);
    std::vector<uint8_t> expected(size_t(screenWidth) * screenHeight, 0);
    for (int round = 0; round < 150; ++round)
        for (int colour : {14, 9}) {
            const int x = int(std::floor(rnd() * 640.0));
            const int y = int(std::floor(rnd() * 414.0)) + 55;
            expected[size_t(y) * screenWidth + x] = uint8_t(colour);
        }
    setRandomSeed(4321);
    drawStarfield();
    EXPECT_TRUE(screenPixels() == expected);

    // Over many starfields: only rows 55..468, only colours 14 and 9.
    int lowest = 480, highest = -1;
    for (uint32_t seed = 1; seed < 40; ++seed) {
        clearScreen();
        setRandomSeed(seed * 40503);
        drawStarfield();
        const int yellow = countPixels(14), blue = countPixels(9);
        EXPECT_LE(yellow, 150);
        EXPECT_LE(blue, 150);
        EXPECT_GE(yellow + blue, 280);
        EXPECT_EQ(yellow + blue + countPixels(0), 640 * 480);
        for (int y = 0; y < screenHeight; ++y)
            if (countPixels(0, 0, y, 639, y) != 640) {
                lowest = std::min(lowest, y);
                highest = std::max(highest, y);
            }
    }
    EXPECT_EQ(lowest, 55);
    EXPECT_EQ(highest, 468);
}

TEST_F(FieldDrawing, ARedrawPutsThePlanetsBackWholeOverNewStars)
{
    setRandomSeed(777);
    showField(0);
    // A crater through the outline of planet 2 (centre 300, 250, radius 50).
    fillBox(335, 240, 360, 260, 0);
    std::set<int> before;
    for (int i = 0; i < 640 * 480; ++i)
        if (vgaPixel(i % 640, i / 640) == 14)
            before.insert(i);
    const int16_t count = game.planetCount;

    clearScreen();   // as the help page leaves it
    showField(0);
    EXPECT_EQ(game.planetCount, count);
    EXPECT_EQ(wrongBodyPixels(2, 13), 0);
    EXPECT_EQ(vgaPixel(350, 250), 15);
    EXPECT_EQ(countPixels(13, 351, 240, 639, 260), 0) << "the fill leaked through the crater";
    int newStars = 0;
    for (int i = 0; i < 640 * 480; ++i)
        if (vgaPixel(i % 640, i / 640) == 14 && !before.count(i))
            ++newStars;
    EXPECT_GT(newStars, 100);
}

// One whole field with its status frame, at a fixed clock reading and generator state.
TEST_F(FieldBuilding, GoldenField)
{
    setDataFolder(KESS_DATA_DIR);
    showTitlePicture();
    clearScreen();
    game.maxPlanets = 7;
    game.turn = "G";
    game.soundOn = 1;
    game.bearingOn = -1;
    game.redAngle = -45;
    game.redVelocity = 12.5f;
    game.greenAngle = 30;
    game.greenVelocity = 99.5f;
    atTick(headless, 858982);   // seven planets of every size and density
    setRandomSeed(0x21);
    showField(1);
    drawStatusBar();
    EXPECT_EQ(fieldProblems(), "");
    EXPECT_EQ(compareWithGolden("field"), "");
}
