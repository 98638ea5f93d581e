// The calibration run: the divisors two flight times give, the tick count of the busy
// loop, and a whole F10 run on the headless program, followed by a game that flies
// with what it saved.
#include <cmath>
#include <filesystem>

#include "calibration/calibration.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/number_form.h"
#include "shell/settings.h"
#include "tests/test_support.h"

TEST(CalibrationFormulas, DivisorsFromTheTwoFlightTimes)
{
    struct Case {
        double first, second;     // seconds, seven planets' divisor then two planets'
        const char* base;         // as the settings file writes them
        const char* perPlanet;
    };
    const Case cases[] = {
        {0.66, 0.60, " 10 ", "-.1818182 "},
        {0.60, 0.60, " 10 ", " 0 "},
        {0.55, 0.55, " 10.90909 ", " 0 "},
        {1.2, 0.6, " 10 ", "-1 "},
        {0.6, 1.2, " 5 ", " 1 "},
        // A flight too short for the clock counts as one tick: 6 x 18.2 = 109.2.
        {0, 0.6, " 10 ", " 19.84 "},
        {0.6, 0, " 109.2 ", "-19.84 "},
        {0, 0, " 109.2 ", " 0 "},
        // The second flight across midnight: the clock went back almost a day.
        {0.6, 0.6 - 86400, "-6.944493E-05 ", " 2.000014 "},
    };
    for (const Case& c : cases) {
        StepDivisors d = calibratedDivisors(c.first, c.second);
        EXPECT_EQ(formatNumber(double(d.base)), c.base) << c.first << ", " << c.second;
        EXPECT_EQ(formatNumber(double(d.perPlanet)), c.perPlanet) << c.first << ", " << c.second;
        EXPECT_TRUE(std::isfinite(d.base) && std::isfinite(d.perPlanet));
    }
    // Equal times: the same divisor 6 / t for every planet count.
    for (double t : {0.05, 0.5, 0.66, 3.0}) {
        StepDivisors d = calibratedDivisors(t, t);
        EXPECT_EQ(d.perPlanet, 0.0f) << t;
        EXPECT_EQ(d.base, float(6 / (long double)t)) << t;
    }
}

class Calibration : public GameTest {};

TEST_F(Calibration, TickLoopCountsTheClockReadsOfOneTick)
{
    // Every clock read costs 10 us here, so one tick of 1/18.2 s is about 5,495 reads.
    for (int i = 0; i < 3; ++i) {
        const double before = headless.virtualTime;
        const int32_t count = countTickLoops();
        const double spent = headless.virtualTime - before;
        EXPECT_GE(count, 5490);
        EXPECT_LE(count, 5496);
        // Up to a tick to reach the start of one, then the one tick counted.
        EXPECT_GT(spent, 1 / ticksPerSecond);
        EXPECT_LT(spent, 2 / ticksPerSecond + 1e-4);
    }
}

TEST_F(Calibration, TheMidnightDivisorIsReplacedAtTheNextLoad)
{
    TempDir dir;
    setGameFolder(dir.path);
    StepDivisors d = calibratedDivisors(0.6, 0.6 - 86400);
    game.stepDivisorBase = d.base;
    game.stepDivisorPerPlanet = d.perPlanet;
    game.loopsPerTick = 5495;
    game.maxPlanets = 7;
    saveSettings();
    EXPECT_EQ(dir.read("KESSMAR2.DAT"), "-6.944493E-05 \r\n 5495 \r\n 7 \r\n 2.000014 \r\n");
    loadSettings();
    EXPECT_EQ(game.stepDivisorBase, 60.0f);
    EXPECT_EQ(game.stepDivisorPerPlanet, 2.000014f);
}

namespace {

// A calibration takes about three seconds of game time (two flights, four explosions);
// a key typed before its last wait would go to a flight, which drops it.
constexpr const char* calibrateAndReturn = "F10 wait:8 x";

HeadlessOptions calibrationRun(const std::string& dir, const std::string& keys, double idle = 0.5)
{
    HeadlessOptions options;
    options.dir = dir;
    options.dataDir = KESS_DATA_DIR;
    options.keys = keys;
    options.idle = idle;
    return options;
}

std::vector<std::string> splitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    if (start != bytes.size())
        lines.push_back(bytes.substr(start) + "<no line end>");
    return lines;
}

}  // namespace

TEST_F(Calibration, WhileItWaitsForTheKeyItsTextIsOnTheScreen)
{
    TempDir dir;
    HeadlessResult result = runHeadless(calibrationRun(dir.path, "F10", 10));
    EXPECT_EQ(result.exitStatus, ExitStopped);
    EXPECT_EQ(game.calibrating, 1);
    struct Line {
        int row;
        const char* text;
    };
    const Line lines[] = {
        {1, "Calibration test in progress."},
        {13, "Calibration completed.  "},
        {15, "Settings have been saved to disk, and will be used the next time that you "},
        {16, "      play Kessomar II."},
        {18, "Press any key to continue."},
    };
    for (const Line& line : lines)
        EXPECT_EQ(textAt(line.row, 1, int(std::string(line.text).size())), line.text) << line.row;
    EXPECT_EQ(textAt(14, 1, 80), std::string(80, ' '));
    EXPECT_EQ(textAt(17, 1, 80), std::string(80, ' '));
    // The file is there before the key is pressed.
    EXPECT_EQ(splitLines(dir.read("KESSMAR2.DAT")).size(), 4u);
}

TEST_F(Calibration, F10SavesTheMeasuredPaceAndTheMenuComesBack)
{
    TempDir dir;
    // An old file of another case, with other values, is replaced.
    dir.write("kessmar2.dat", " 50 \r\n 3 \r\n 3 \r\n 1 \r\n");
    HeadlessResult result = runHeadless(calibrationRun(dir.path, calibrateAndReturn));
    EXPECT_EQ(result.exitStatus, ExitStopped);
    EXPECT_EQ(result.error, "");

    // Back on the menu, with the run's leftovers as they should be.
    EXPECT_EQ(textAt(11, 24, 22), "Enter =  Play the Game");
    EXPECT_EQ(game.calibrating, 0);
    EXPECT_EQ(game.redVelocity, 0.0f);
    EXPECT_EQ(game.greenVelocity, 0.0f);
    EXPECT_EQ(game.greenAngle, 0.0f);
    EXPECT_EQ(game.turn, "G");
    EXPECT_EQ(game.planetCount, 2);
    EXPECT_EQ(game.maxPlanets, 7);
    EXPECT_EQ(game.soundOn, 1);

    EXPECT_FALSE(dir.holds("KESSMAR2.DAT"));
    const std::string bytes = dir.read("kessmar2.dat");
    const std::vector<std::string> lines = splitLines(bytes);
    ASSERT_EQ(lines.size(), 4u) << bytes;
    // Each line exactly as the number form writes the field, ended by CR LF.
    EXPECT_EQ(lines[0], formatNumber(double(game.stepDivisorBase)));
    EXPECT_EQ(lines[1], formatNumber(game.loopsPerTick));
    EXPECT_EQ(lines[2], " 7 ");
    EXPECT_EQ(lines[3], formatNumber(double(game.stepDivisorPerPlanet)));

    EXPECT_GE(game.loopsPerTick, 5490);
    EXPECT_LE(game.loopsPerTick, 5496);
    // About 91 flight steps a second, so the six-second divisor comes out near 10.
    EXPECT_GE(game.stepDivisorBase, 9.0f) << bytes;
    EXPECT_LE(game.stepDivisorBase, 12.0f) << bytes;
    const float mostPlanets = 5 * game.stepDivisorPerPlanet + game.stepDivisorBase;
    EXPECT_GE(mostPlanets, 9.0f) << bytes;
    EXPECT_LE(mostPlanets, 12.0f) << bytes;
}

TEST_F(Calibration, AGameAfterwardsFliesWithTheSavedDivisors)
{
    TempDir dir;
    // Calibrate, back to the menu, start a game, give the player on turn velocity 20
    // and fire; the run stops while the missile is in flight.
    HeadlessResult result = runHeadless(calibrationRun(dir.path, std::string(calibrateAndReturn) + " Enter V 2 0 Enter Space"));
    EXPECT_EQ(result.exitStatus, ExitStopped);

    const std::vector<std::string> lines = splitLines(dir.read("KESSMAR2.DAT"));
    ASSERT_EQ(lines.size(), 4u);
    // What the game holds is what the file says, as the load reads it.
    EXPECT_EQ(game.stepDivisorBase, float(*parseNumber(lines[0])));
    EXPECT_EQ(game.loopsPerTick, int32_t(*parseNumber(lines[1])));
    EXPECT_EQ(game.maxPlanets, 7);
    EXPECT_EQ(game.stepDivisorPerPlanet, float(*parseNumber(lines[3])));
    EXPECT_GE(game.stepDivisorBase, 9.0f);
    EXPECT_LE(game.stepDivisorBase, 12.0f);

    const float velocity = game.turn == "R" ? game.redVelocity : game.greenVelocity;
    EXPECT_EQ(velocity, 20.0f);
    const long double divisor =
        (long double)(game.planetCount - 2) * game.stepDivisorPerPlanet + game.stepDivisorBase;
    EXPECT_FLOAT_EQ(game.shotSpeed, float(velocity / divisor));
}
