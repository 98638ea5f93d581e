// Tests of the host services: the number form, drawing, images, text, the pace, the
// tone queue, the clock, random numbers and files.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/number_form.h"
#include "platform/random.h"
#include "platform/program.h"
#include "platform/sound.h"
#include "tests/test_support.h"

TEST(NumberForm, FormsAsTheScreenShowsThem)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, " 0 "},
        {7, " 7 "},
        {-7, "-7 "},
        {45, " 45 "},
        {-12.5, "-12.5 "},
        {.5, " .5 "},
        {.004, " .004 "},
        {1000000, " 1000000 "},
        {10000000, " 1E+07 "},
        {1.5e-8, " 1.5E-08 "},
        {0.0000001, " .0000001 "},
        {0.00000012, " 1.2E-07 "},
        {12345678, " 1.234568E+07 "},
        {double(-0.1818182f), "-.1818182 "},
        {double(10.0f / 3), " 3.333333 "},
        {1.2345675, " 1.234568 "},      // the eighth digit is a half or more: up
        {1.2345674999, " 1.234567 "},
        {9999999.5, " 1E+07 "},          // the carry makes a new digit
        {double(99.99f), " 99.99 "},
        {double(0.1f), " .1 "},
        {double(1.5f), " 1.5 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatNumber(c.value), c.text) << "value " << c.value;
    EXPECT_EQ(formatNumber(int32_t(1500)), " 1500 ");
    EXPECT_EQ(formatNumber(int32_t(-3)), "-3 ");
    EXPECT_EQ(formatNumber(int32_t(2000000000)), " 2000000000 ");
}

TEST(NumberForm, ReadsFixedAndExponentFormsWithBlanks)
{
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {" 10 ", 10},         {"-.1818182 ", -.1818182}, {"  1.5E-08", 1.5e-8},
        {"1e3", 1000},        {"+7", 7},                 {"\t42\t", 42},
        {"", std::nullopt},   {"   ", std::nullopt},     {"abc", std::nullopt},
        {"12abc", std::nullopt}, {"1.2.3", std::nullopt}, {"-", std::nullopt},
        {".", std::nullopt},  {"1E", std::nullopt},      {"5 6", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseNumber(c.text), c.value) << "text '" << c.text << "'";
}

TEST(Random, FirstValuesOfTheGenerator)
{
    resetPlatform();
    EXPECT_EQ(rnd(), 11837123.0f / 16777216.0f);
    EXPECT_EQ(randomSeed(), 11837123u);
    uint32_t expected = 11837123;
    for (int i = 0; i < 5; ++i) {
        expected = uint32_t((uint64_t(expected) * 16598013 + 12820163) % 16777216);
        EXPECT_EQ(rnd(), float(expected) / 16777216.0f);
    }
}

TEST(Random, SameSeedSameSequence)
{
    resetPlatform();
    randomize(43200.0);
    uint32_t seeded = randomSeed();
    float first = rnd(), second = rnd();
    setRandomSeed(327680);
    randomize(43200.0);
    EXPECT_EQ(randomSeed(), seeded);
    EXPECT_EQ(rnd(), first);
    EXPECT_EQ(rnd(), second);
    setRandomSeed(327680);
    randomize(43200.05);
    EXPECT_NE(randomSeed(), seeded);
    // The low byte of the seed survives a randomize.
    setRandomSeed(0x1234AB);
    randomize(1.0);
    EXPECT_EQ(randomSeed() & 0xFF, 0xABu);
}

class Drawing : public GameTest {};

TEST_F(Drawing, PixelsOffScreenReadMinusOneAndIgnoreWrites)
{
    plot(-1, 5, 15);
    plot(640, 5, 15);
    plot(5, 480, 15);
    EXPECT_EQ(countPixels(15), 0);
    EXPECT_EQ(pixelAt(-1, 0), -1);
    EXPECT_EQ(pixelAt(0, 480), -1);
    EXPECT_EQ(pixelAt(639.4, 479.4), 0);
    EXPECT_EQ(pixelAt(639.5, 0), -1);   // halves to even: 640
    plot(2.5, 3.5, 20);                  // (2, 4), and 20 draws as 15
    EXPECT_EQ(pixelAt(2, 4), 15);
}

TEST_F(Drawing, CircleIsClosedAndFillStaysInside)
{
    for (int r : {1, 2, 7, 25, 50, 75}) {
        clearScreen();
        drawCircle(320, 240, r, 15);
        floodFill(320, 240, 5, 15);
        // Nothing outside the outline's square is touched.
        int outside = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if ((std::abs(x - 320) > r || std::abs(y - 240) > r) && vgaPixel(x, y) != 0)
                    ++outside;
        EXPECT_EQ(outside, 0) << "radius " << r;
        EXPECT_EQ(pixelAt(320 + r, 240), 15);
        EXPECT_EQ(pixelAt(320, 240 - r), 15);
        if (r > 1) {
            EXPECT_EQ(pixelAt(320 + r - 1, 240), 5) << "radius " << r;
        }
        EXPECT_GT(countPixels(5), r > 1 ? 2 * r * r : 0);   // about pi r^2
    }
}

TEST_F(Drawing, FloodFillRules)
{
    // A row span that is already all fill colour spreads no further: the band at
    // row 150 keeps the fill out of the lower half.
    drawBox(90, 90, 210, 210, 12);
    drawLine(91, 150, 209, 150, 4);
    floodFill(150, 120, 4, 12);
    EXPECT_EQ(pixelAt(95, 95), 4);
    EXPECT_EQ(pixelAt(95, 170), 0);
    // Any colour but the border is painted over, spans of the old fill included.
    floodFill(150, 120, 9, 12);
    EXPECT_EQ(pixelAt(95, 95), 9);
    EXPECT_EQ(pixelAt(150, 150), 9);
    EXPECT_EQ(pixelAt(95, 170), 9);
    EXPECT_EQ(pixelAt(89, 89), 0);
    // A seed on the border or off the screen paints nothing.
    floodFill(90, 90, 2, 12);
    floodFill(-5, 100, 2, 12);
    floodFill(100, 480, 2, 12);
    EXPECT_EQ(countPixels(2), 0);
    // The fill is 4-connected: a diagonal gap in the border does not leak.
    clearScreen();
    drawLine(10, 10, 50, 50, 15);
    drawLine(10, 10, 10, 50, 15);
    drawLine(10, 50, 50, 50, 15);
    floodFill(12, 40, 3, 15);
    EXPECT_EQ(pixelAt(40, 20), 0);
    EXPECT_EQ(pixelAt(30, 45), 3);
}

// The fill rule pixel by pixel, on a copy of the screen: the span of the seed's row out
// to the border, no further once a span holds only the fill colour, a seed at the start
// of every stretch that is not border in the rows above and below.
void fillPixelByPixel(std::vector<uint8_t>& screen, int sx, int sy, int fill, int border)
{
    auto at = [&](int x, int y) -> uint8_t& { return screen[size_t(y) * 640 + x]; };
    std::vector<std::pair<int, int>> seeds{{sx, sy}};
    while (!seeds.empty()) {
        auto [px, py] = seeds.back();
        seeds.pop_back();
        if (at(px, py) == border)
            continue;
        int left = px, right = px;
        while (left > 0 && at(left - 1, py) != border)
            --left;
        while (right < 639 && at(right + 1, py) != border)
            ++right;
        bool allFill = true;
        for (int i = left; i <= right; ++i)
            allFill = allFill && at(i, py) == fill;
        if (allFill)
            continue;
        for (int i = left; i <= right; ++i)
            at(i, py) = uint8_t(fill);
        for (int ny : {py - 1, py + 1}) {
            if (ny < 0 || ny >= 480)
                continue;
            for (int i = left; i <= right; ++i) {
                if (at(i, ny) == border)
                    continue;
                seeds.push_back({i, ny});
                while (i <= right && at(i, ny) != border)
                    ++i;
            }
        }
    }
}

// Fills and boxes work a byte (or 64 pixels) at a time: on random scenes of outlines
// with gaps, boxes, stray pixels and spans already in the fill colour, they paint what
// the rule painted pixel by pixel, up to the screen's edges and whatever the colours.
TEST_F(Drawing, FillsAndBoxesPaintWhatThePixelRulePaints)
{
    uint32_t seed = 2024;
    auto next = [&](int n) {
        seed = seed * 1103515245 + 12345;
        return int((seed >> 8) % uint32_t(n));
    };
    for (int scene = 0; scene < 60; ++scene) {
        clearScreen();
        const int border = next(16);
        const int fill = scene % 10 == 0 ? border : next(16);
        for (int i = 0; i < 12; ++i) {
            const int x = next(700) - 30, y = next(540) - 30, r = next(120);
            if (next(3) == 0)
                fillBox(x, y, x + next(200), y + next(100), next(3) == 0 ? fill : next(16));
            else if (next(2) == 0)
                drawCircle(x, y, r, border);
            else
                drawArc(x, y, r, next(7), next(7), border);
        }
        for (int i = 0; i < 400; ++i)
            plot(next(640), next(480), next(16));
        std::vector<uint8_t> expected = screenPixels();
        const int sx = next(640), sy = next(480);
        fillPixelByPixel(expected, sx, sy, fill, border);
        floodFill(sx, sy, fill, border);
        ASSERT_TRUE(screenPixels() == expected) << "scene " << scene << ": fill " << fill << " in " << border;

        const int x1 = next(700) - 30, y1 = next(540) - 30, x2 = next(700) - 30, y2 = next(540) - 30;
        const int colour = next(16);
        for (int y = std::max(std::min(y1, y2), 0); y <= std::min(std::max(y1, y2), 479); ++y)
            for (int x = std::max(std::min(x1, x2), 0); x <= std::min(std::max(x1, x2), 639); ++x)
                expected[size_t(y) * 640 + x] = uint8_t(colour);
        fillBox(x1, y1, x2, y2, colour);
        ASSERT_TRUE(screenPixels() == expected) << "scene " << scene << ": box " << x1 << "," << y1 << " to " << x2
                                                << "," << y2;
    }
}

TEST_F(Drawing, ArcRunsCounterClockwiseAsSeen)
{
    drawArc(100, 100, 30, 0.05, 5.5, 14);
    EXPECT_EQ(pixelAt(100, 70), 14);    // top
    EXPECT_EQ(pixelAt(70, 100), 14);    // left
    EXPECT_EQ(pixelAt(100, 130), 14);   // bottom
    EXPECT_EQ(pixelAt(130, 100), 0);    // the gap at the zero direction
    clearScreen();
    drawArc(300, 100, 30, 3.9247, 3.1415, 14);   // wraps through the zero direction
    EXPECT_EQ(pixelAt(330, 100), 14);
    EXPECT_EQ(pixelAt(300, 70), 14);
    EXPECT_EQ(pixelAt(300, 130), 14);
    // Nothing between the end (3.1415, the left) and the start (3.9247, lower left).
    for (int y = 60; y <= 140; ++y)
        for (int x = 260; x <= 340; ++x)
            if (pixelAt(x, y) == 14) {
                double a = std::atan2(double(100 - y), double(x - 300));
                if (a < 0)
                    a += 6.283185307179586;
                EXPECT_FALSE(a > 3.2 && a < 3.85) << x << "," << y;
            }
}

TEST_F(Drawing, LinesAndBoxesIncludeTheirCorners)
{
    drawLine(10, 10, 20, 15, 7);
    EXPECT_EQ(pixelAt(10, 10), 7);
    EXPECT_EQ(pixelAt(20, 15), 7);
    EXPECT_EQ(countPixels(7), 11);
    clearScreen();
    drawBox(0, 0, 639, 53, 7);
    EXPECT_EQ(countPixels(7), 2 * 640 + 2 * 52);
    clearScreen();
    fillBox(5, 5, 1, 1, 3);   // corners in either order
    EXPECT_EQ(countPixels(3), 25);
    fillBox(-10, -10, 2, 2, 6);   // clipped
    EXPECT_EQ(countPixels(6), 9);
}

TEST_F(Drawing, ImagesCopyAndXorTwiceRestores)
{
    for (int x = 0; x < 40; ++x)
        for (int y = 0; y < 20; ++y)
            plot(100 + x, 100 + y, (x + y) % 16);
    Image image = captureImage(100, 100, 139, 119);
    EXPECT_EQ(image.width, 40);
    EXPECT_EQ(image.height, 20);

    putImage(300, 300, image, PutAction::Pset);
    EXPECT_EQ(pixelAt(305, 307), (5 + 7) % 16);

    fillBox(400, 200, 460, 240, 9);
    Image before = captureImage(380, 190, 480, 250);
    putImage(410, 210, image, PutAction::Xor);
    EXPECT_EQ(pixelAt(411, 212), 9 ^ 3);
    putImage(410, 210, image, PutAction::Xor);
    EXPECT_EQ(captureImage(380, 190, 480, 250).pixels, before.pixels);

    // Partly off screen: the visible part is put, nothing fails.
    putImage(625, 470, image, PutAction::Xor);
    putImage(-30, -10, image, PutAction::Xor);
    EXPECT_EQ(pixelAt(639, 479), image.pixels[9 * 40 + 14]);
    EXPECT_EQ(pixelAt(0, 0), image.pixels[10 * 40 + 30]);
    Image offScreen = captureImage(638, 478, 641, 481);
    EXPECT_EQ(offScreen.pixels.size(), 16u);
}

TEST_F(Drawing, TextCellsAndTheLastColumn)
{
    setColour(12);
    locate(3, 10);
    printText("Hi", false);
    EXPECT_EQ(textAt(3, 10, 2), "Hi");
    EXPECT_EQ(colourAt(3, 10), 12);
    EXPECT_EQ(cursorColumn(), 12);
    // A cell is redrawn whole: glyph in the text colour, the rest 0.
    fillBox(0, 0, 639, 15, 9);
    locate(1, 1);
    setColour(7);
    printText("A", true);
    EXPECT_EQ(countPixels(9, 0, 0, 7, 15), 0);
    EXPECT_EQ(cursorRow(), 2);
    // Writing the 80th column of row 30 never scrolls.
    locate(1, 1);
    printText("top", false);
    locate(30, 1);
    printText(std::string(80, 'x'), false);
    EXPECT_EQ(textAt(1, 1, 3), "top");
    EXPECT_EQ(textAt(30, 80, 1), "x");
    // An 80-character line followed by a newline goes on at the next row.
    locate(5, 1);
    printText(std::string(80, '-'), true);
    printText("next", true);
    EXPECT_EQ(textAt(6, 1, 4), "next");
    locate(7, 1);
    printNumber(-12.5);
    printNumber(int32_t(3));
    EXPECT_EQ(textAt(7, 1, 9), "-12.5  3 ");
}

TEST_F(Drawing, TextModeGoesToStandardOutput)
{
    setScreenMode(ScreenMode::Text);
    printText("Error:  Requires Color VGA", true);
    EXPECT_EQ(headless.textOutput, "Error:  Requires Color VGA\n");
    EXPECT_FALSE(headless.screenOpen);
}

class Pace : public GameTest {};

TEST_F(Pace, EachPollIsOneSlice)
{
    keys("a b", 10);
    EXPECT_EQ(pollKey(), "a");
    EXPECT_NEAR(headless.virtualTime, 0.011, 1e-9);
    EXPECT_EQ(pollKey(), "b");
    EXPECT_EQ(pollKey(), "");
    EXPECT_NEAR(headless.virtualTime, 0.033, 1e-9);
    // A host that fell behind does not sleep, and owes at most one slice.
    headless.virtualTime = 5;
    pollKey();
    EXPECT_NEAR(headless.virtualTime, 5, 1e-9);
    pollKey();
    EXPECT_NEAR(headless.virtualTime, 5, 1e-9);
    pollKey();
    EXPECT_NEAR(headless.virtualTime, 5.011, 1e-9);
}

TEST_F(Pace, ToneQueueWaitsForTheToneBefore)
{
    headless.virtualTime = 1;
    sound(450, 0.04);
    EXPECT_NEAR(headless.virtualTime, 1, 1e-9);   // does not wait for its own tone
    sound(490, 0.04);
    EXPECT_NEAR(headless.virtualTime, 1 + 0.04 / 18.2, 1e-9);
    sound(100, 0);                                 // waits, plays nothing
    EXPECT_NEAR(headless.virtualTime, 1 + 0.08 / 18.2, 1e-9);
    beep();
    ASSERT_EQ(headless.tones.size(), 3u);
    EXPECT_DOUBLE_EQ(headless.tones[0].start, 1);
    EXPECT_DOUBLE_EQ(headless.tones[1].start, headless.tones[0].start + headless.tones[0].duration);
    EXPECT_DOUBLE_EQ(headless.tones[2].frequency, 800);
    EXPECT_DOUBLE_EQ(headless.tones[2].duration, 0.25);
    // A tone asked for after a silence starts when it is asked for.
    headless.virtualTime = 10;
    sound(50, 1);
    EXPECT_DOUBLE_EQ(headless.tones.back().start, 10);
}

// The one rule by which the window and the page sound a tone: below 20 Hz, and from half
// the output's sample rate up, the speaker is silent.
TEST(Speaker, WhichTonesSound)
{
    struct Case {
        double frequency, sampleRate, sounds;
    };
    const Case cases[] = {
        {440, 44100, 440}, {20, 44100, 20}, {19.99, 44100, 0}, {0, 44100, 0}, {-5, 44100, 0},
        {22049, 44100, 22049}, {22050, 44100, 0}, {23000, 48000, 23000}, {24000, 48000, 0},
        {440, 0, 0}, {std::nan(""), 44100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(audibleFrequency(c.frequency, c.sampleRate), c.sounds) << c.frequency << " Hz at " << c.sampleRate;
}

TEST_F(Pace, TimerMovesInTicksAndWrapsAtMidnight)
{
    HeadlessHost late(86399.99);
    late.echoText = false;
    setHost(&late);
    float before = timer();
    EXPECT_GT(before, 86399.0f);
    late.virtualTime = 1;
    EXPECT_LT(timer(), 1.0f);   // past midnight: a new day
    setHost(&headless);

    // At noon the clock stands on a tick; it moves 1/18.2 s later, not before.
    EXPECT_FLOAT_EQ(timer(), 43200.0f);
    headless.virtualTime = 0.05;
    EXPECT_FLOAT_EQ(timer(), 43200.0f);
    headless.virtualTime = 0.056;
    EXPECT_FLOAT_EQ(timer(), 43200.05f);
    int ticks = tickCount();
    headless.virtualTime += 1 / 18.2;
    EXPECT_EQ(tickCount(), (ticks + 1) % 256);
    // Each read costs 10 us of virtual time.
    double t = headless.virtualTime;
    tickCount();
    EXPECT_NEAR(headless.virtualTime, t + 10e-6, 1e-12);
}

TEST_F(Pace, WaitSecondsRunsOnTheClock)
{
    waitSeconds(0.5);
    EXPECT_NEAR(headless.virtualTime, 0.5, 1e-12);
    waitSeconds(-1);
    waitSeconds(0);
    EXPECT_NEAR(headless.virtualTime, 0.5, 1e-12);
}

// A host with a real clock of its own that moves only when the pace sleeps, and a clock
// speed the test sets (as a window does while Tab is held during a replay).
class RealClockHost : public HeadlessHost {
public:
    double realNow() override { return real; }
    void sleepUntil(double t) override { real = std::max(real, t); }
    double clockSpeed() override { return speed; }
    double real = 0;
    double speed = 1;
};

TEST_F(Pace, AFasterClockSleepsLessAndTheGameSeesTheSameClock)
{
    RealClockHost host;
    host.echoText = false;
    host.setIdle(100);
    setHost(&host);
    resetPlatform();
    auto polls = [](int n) {
        for (int i = 0; i < n; ++i)
            pollKey();
    };
    struct Stage {
        double speed;
        double realSeconds;     // the real time 100 polls take at that speed
    } stages[] = {{1, 1.1}, {4, 0.275}, {1, 1.1}, {4, 0.275}};
    polls(10);
    double virtualBefore = host.virtualTime, realBefore = host.real;
    for (const Stage& stage : stages) {
        host.speed = stage.speed;
        polls(100);
        EXPECT_NEAR(host.virtualTime - virtualBefore, 1.1, 1e-9) << "the game's clock at speed " << stage.speed;
        EXPECT_NEAR(host.real - realBefore, stage.realSeconds, 0.035) << "real time at speed " << stage.speed;
        virtualBefore = host.virtualTime;
        realBefore = host.real;
    }
    // A real clock that falls behind (a slow machine at 4x) moves the anchor: no burst
    // after, but a quarter of the 1.1 s, less the slice it may owe and the few slices an
    // idle host runs ahead before it sleeps.
    host.real += 2;
    polls(100);
    EXPECT_GT(host.real - realBefore - 2, 0.275 - 0.011 - 0.033 - 1e-9);
    EXPECT_LT(host.real - realBefore - 2, 0.275);
    setHost(&headless);
    resetPlatform();
}

// For a host that wants its polls at most two slices apart: however the work of a slice
// falls, a poll follows the one before within two slices of real time; an idle loop
// sleeps once for every two polls; the game's clock is the same.
TEST_F(Pace, PollsComeWithinTwoSlicesAndAnIdleHostWakesEveryOtherPoll)
{
    class WorkingHost : public RealClockHost {
    public:
        std::string nextKey() override
        {
            polled.push_back(real);
            real += work(int(polled.size()));
            return RealClockHost::nextKey();
        }
        double longestPollGap() override { return 2 * sliceSeconds; }
        void sleepUntil(double t) override
        {
            sleeps += t > real;
            RealClockHost::sleepUntil(t);
        }
        double (*work)(int poll) = nullptr;
        std::vector<double> polled;
        int sleeps = 0;
    };
    struct Case {
        const char* what;
        double (*work)(int poll);
    } cases[] = {
        {"idle", [](int) { return 0.0; }},
        {"4 ms a poll (the computer thinking)", [](int) { return 0.004; }},
        {"now and then most of a slice", [](int poll) { return poll % 7 == 3 ? 0.010 : 0.0005; }},
        {"uneven", [](int poll) { return 0.001 * double((poll * 7919) % 9); }},
    };
    for (const Case& c : cases) {
        WorkingHost host;
        host.echoText = false;
        host.setIdle(100);
        host.work = c.work;
        setHost(&host);
        resetPlatform();
        for (int i = 0; i < 400; ++i)
            pollKey();
        double longest = 0;
        for (size_t i = 1; i < host.polled.size(); ++i)
            longest = std::max(longest, host.polled[i] - host.polled[i - 1]);
        EXPECT_LE(longest, 2 * sliceSeconds + 1e-9) << c.what;
        EXPECT_NEAR(host.virtualTime, 400 * sliceSeconds, 1e-9) << c.what;
        // Held to real time: ahead by a few slices at most (what an idle host sleeps off).
        EXPECT_NEAR(host.real, host.virtualTime, 4 * sliceSeconds) << c.what;
        if (c.work(0) == 0 && c.work(1) == 0) {
            EXPECT_NEAR(host.sleeps, 200, 2) << c.what;
        }
    }
    setHost(&headless);
    resetPlatform();
}

class Files : public GameTest {
protected:
    TempDir dir;
    void SetUp() override
    {
        GameTest::SetUp();
        setGameFolder(dir.path);
    }
};

TEST_F(Files, WritesThroughATemporaryFileAndReadsIgnoringCase)
{
    ASSERT_TRUE(openFile("KESSMAR2.DAT", true));
    EXPECT_TRUE(writeNumber(10.0));
    EXPECT_TRUE(writeNumber(int32_t(1500)));
    EXPECT_EQ(dir.read("KESSMAR2.DAT"), "");   // nothing in place until closed
    EXPECT_TRUE(closeFile());
    EXPECT_EQ(dir.read("KESSMAR2.DAT"), " 10 \r\n 1500 \r\n");
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        entries += entry.exists();
    EXPECT_EQ(entries, 1);   // the temporary file went into place

    ASSERT_TRUE(openFile("KessMar2.DAT", false));
    double v = 0;
    EXPECT_TRUE(readNumber(v));
    EXPECT_EQ(v, 10);
    EXPECT_TRUE(readNumber(v));
    EXPECT_EQ(v, 1500);
    EXPECT_FALSE(readNumber(v));
    EXPECT_EQ(v, 1500);
    closeFile();

    // An existing file of another case is replaced, not joined by a second one.
    if (!caseVariantsCoexist())
        return;   // a file cannot be renamed to another case of its name here
    std::filesystem::rename(dir.file("KESSMAR2.DAT"), dir.file("kessmar2.dat"));
    ASSERT_TRUE(openFile("KESSMAR2.DAT", true));
    writeNumber(7.0);
    ASSERT_TRUE(closeFile());
    EXPECT_EQ(dir.read("kessmar2.dat"), " 7 \r\n");
    EXPECT_FALSE(dir.holds("KESSMAR2.DAT"));
}

TEST_F(Files, FailuresAreReported)
{
    EXPECT_FALSE(openFile("missing.dat", false));
    double v = 3;
    EXPECT_FALSE(readNumber(v));
    EXPECT_EQ(v, 3);
    setGameFolder(dir.file("no-such-folder"));
    EXPECT_FALSE(openFile("KESSMAR2.DAT", true));
    EXPECT_FALSE(lastFileFailure().reason.empty());
}

TEST_F(Files, DataFilesComeFromTheCurrentFolderFirstInAnyCase)
{
    TempDir data;
    setDataFolder(data.path);
    EXPECT_EQ(findDataFile("KessMar2.gph").path, "");
    data.write("KESSMAR2.GPH", "d");
    EXPECT_EQ(findDataFile("KessMar2.gph").path, data.file("KESSMAR2.GPH"));
    dir.write("kessmar2.gph", "c");
    EXPECT_EQ(findDataFile("KessMar2.gph").path, dir.file("kessmar2.gph"));
    if (!caseVariantsCoexist())
        return;   // writing KessMar2.gph writes kessmar2.gph
    dir.write("KessMar2.gph", "c");
    EXPECT_EQ(findDataFile("KessMar2.gph").path, dir.file("KessMar2.gph"));
}

// The one way every host runs the game: each kind of end gives its status, the fatal
// message leaves graphics first, and a save cut short leaves the old file as it was.
TEST_F(Files, RunProgramEndsTheSameWayForEveryKindOfEnd)
{
    dir.write("KESSMAR2.DAT", " 12 \r\n");
    struct Case {
        const char* what;
        void (*program)();
        int status;
        const char* printed;
    };
    const Case cases[] = {
        {"returns", [] {}, 0, ""},
        {"player leaves", [] { endProgram(0); }, 0, ""},
        {"fatal message", [] { fatalError("Error saving X", "detail"); }, 1, "Error saving X\ndetail\n"},
        {"fatal message, no detail", [] { fatalError("Error:  Requires Color VGA"); }, 1,
         "Error:  Requires Color VGA\n"},
        {"internal error in a save",
         [] {
             openFile("KESSMAR2.DAT", true);
             writeNumber(99.0);
             throw std::runtime_error("out of luck");
         },
         1, "Internal error: out of luck\n"},
    };
    for (const Case& c : cases) {
        setScreenMode(ScreenMode::Graphics);
        headless.textOutput.clear();
        EXPECT_EQ(runProgram(headless, c.program), c.status) << c.what;
        closeFile();   // what a host may do on its way out: nothing is left to finish
        EXPECT_EQ(headless.textOutput, c.printed) << c.what;
        EXPECT_EQ(headless.screenOpen, std::string(c.printed).empty()) << c.what;
        EXPECT_EQ(dir.read("KESSMAR2.DAT"), " 12 \r\n") << c.what;
        EXPECT_EQ(&host(), &headless) << c.what;
    }
    // The headless run's own stop is not the program's end: it reaches the caller.
    keys("", 0);
    EXPECT_THROW(runProgram(headless, [] { pollKey(); }), RunStopped);
}

// The keyboard buffer every host types into: 15 keys in the order typed, the rest lost,
// and room again once a poll takes one.
TEST(KeyBuffer, HoldsFifteenKeysInOrderAndLosesTheRest)
{
    KeyBuffer buffer;
    EXPECT_EQ(buffer.take(), "");
    buffer.type("");
    EXPECT_TRUE(buffer.empty());
    for (int i = 0; i < 20; ++i)
        buffer.type(i % 2 ? extendedKey(Key::F1 + i) : std::string(1, char('a' + i)));
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(buffer.take(), i % 2 ? extendedKey(Key::F1 + i) : std::string(1, char('a' + i))) << i;
    EXPECT_EQ(buffer.take(), "");   // the five typed into the full buffer are gone
    for (int i = 0; i < 16; ++i)
        buffer.type(Key::Enter);
    buffer.take();
    buffer.type(Key::Esc);          // a poll made room for one more
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(buffer.take(), Key::Enter) << i;
    EXPECT_EQ(buffer.take(), Key::Esc);
    EXPECT_TRUE(buffer.empty());
}
