// The settings file: its exact bytes, the round trip, the ranges and replacements, what
// a reader makes of short, odd or differently named files, and a save that fails.
#include <unistd.h>

#include <filesystem>

#include "platform/files.h"
#include "shell/settings.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Settings {
    float base;
    int32_t loops;
    int16_t maxPlanets;
    float perPlanet;
};

void setSettings(const Settings& s)
{
    game.stepDivisorBase = s.base;
    game.loopsPerTick = s.loops;
    game.maxPlanets = s.maxPlanets;
    game.stepDivisorPerPlanet = s.perPlanet;
}

// The four fields as one line of text, for messages that show what came out.
std::string describe(const Settings& s)
{
    return std::to_string(s.base) + ", " + std::to_string(s.loops) + ", " +
           std::to_string(s.maxPlanets) + ", " + std::to_string(s.perPlanet);
}

Settings current()
{
    return {game.stepDivisorBase, game.loopsPerTick, game.maxPlanets, game.stepDivisorPerPlanet};
}

bool operator==(const Settings& a, const Settings& b)
{
    return a.base == b.base && a.loops == b.loops && a.maxPlanets == b.maxPlanets &&
           a.perPlanet == b.perPlanet;
}

// What start-up leaves in the four fields before any file is read.
const Settings startUp = {10.0f, 0, 0, 0.0f};

}  // namespace

class SettingsFile : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        setGameDirectory(dir.path);
        setSettings(startUp);
    }
    // Loads a file holding these bytes, starting from the given fields.
    Settings loadFrom(const std::string& bytes, const Settings& before = startUp)
    {
        dir.write("KESSMAR2.DAT", bytes);
        setSettings(before);
        loadSettings();
        return current();
    }
    TempDir dir;
};

TEST_F(SettingsFile, TheCalibrationExampleIsWrittenByteForByte)
{
    setSettings({10.0f, 1500, 7, -0.1818182f});
    saveSettings();
    EXPECT_EQ(dir.read("KESSMAR2.DAT"), " 10 \r\n 1500 \r\n 7 \r\n-.1818182 \r\n");

    setSettings({0.004f, 1, 2, 0.0f});
    saveSettings();
    EXPECT_EQ(dir.read("KESSMAR2.DAT"), " .004 \r\n 1 \r\n 2 \r\n 0 \r\n");

    // Nothing but the one file is left behind.
    int entries = 0;
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFile, WhatIsSavedLoadsBack)
{
    const Settings cases[] = {
        {10.0f, 1500, 7, -0.1818182f},
        {12.34567f, 5497, 5, 0.0123456f},
        {999.99f, 1000000, 2, -1.5f},
        {0.0000015f, 1, 3, 1.5e-8f},   // the exponent form both ways
    };
    for (const Settings& saved : cases) {
        setSettings(saved);
        saveSettings();
        setSettings(startUp);
        loadSettings();
        EXPECT_TRUE(current() == saved) << describe(saved) << " came back as " << describe(current());
    }
}

TEST_F(SettingsFile, RangesReplaceWhatLiesOutside)
{
    struct Case {
        const char* file;
        Settings expected;
    };
    const Case cases[] = {
        // Line 1, the step divisor for two planets: 0 < value < 1000, else 60.
        {"5000\r\n1500\r\n7\r\n0\r\n", {60, 1500, 7, 0}},
        {"999.99\r\n1500\r\n7\r\n0\r\n", {999.99f, 1500, 7, 0}},
        {"1000\r\n1500\r\n7\r\n0\r\n", {60, 1500, 7, 0}},
        {"0\r\n1500\r\n7\r\n0\r\n", {60, 1500, 7, 0}},
        {"-.5\r\n1500\r\n7\r\n0\r\n", {60, 1500, 7, 0}},
        {"-8000\r\n1500\r\n7\r\n0\r\n", {60, 1500, 7, 0}},
        {" 1E-30 \r\n1500\r\n7\r\n0\r\n", {1e-30f, 1500, 7, 0}},
        {"1E+39\r\n1500\r\n7\r\n0\r\n", {60, 1500, 7, 0}},   // beyond a single
        // Line 2, loop passes per tick: 1 ..1000000, else 1500.
        {"10\r\n0\r\n7\r\n0\r\n", {10, 1500, 7, 0}},
        {"10\r\n2000000\r\n7\r\n0\r\n", {10, 1500, 7, 0}},
        {"10\r\n1\r\n7\r\n0\r\n", {10, 1, 7, 0}},
        {"10\r\n1000000\r\n7\r\n0\r\n", {10, 1000000, 7, 0}},
        {"10\r\n-1\r\n7\r\n0\r\n", {10, 1500, 7, 0}},
        // Fractions round to nearest, halves to even, before the range applies.
        {"10\r\n1.5\r\n7\r\n0\r\n", {10, 2, 7, 0}},
        {"10\r\n2.5\r\n7\r\n0\r\n", {10, 2, 7, 0}},
        {"10\r\n0.5\r\n7\r\n0\r\n", {10, 1500, 7, 0}},
        {"10\r\n1000000.5\r\n7\r\n0\r\n", {10, 1000000, 7, 0}},
        {"10\r\n1000001.5\r\n7\r\n0\r\n", {10, 1500, 7, 0}},
        // Too large for 32 bits: held at the limit, so outside the range.
        {"10\r\n1E+12\r\n7\r\n0\r\n", {10, 1500, 7, 0}},
        {"10\r\n-1E+12\r\n7\r\n0\r\n", {10, 1500, 7, 0}},
        {"10\r\n1E+300\r\n7\r\n0\r\n", {10, 1500, 7, 0}},
        {"10\r\n4294967297\r\n7\r\n0\r\n", {10, 1500, 7, 0}},   // would wrap to 1
        // Line 3, the most planets: 2..7, else 7.
        {"10\r\n1500\r\n1\r\n0\r\n", {10, 1500, 7, 0}},
        {"10\r\n1500\r\n8\r\n0\r\n", {10, 1500, 7, 0}},
        {"10\r\n1500\r\n2\r\n0\r\n", {10, 1500, 2, 0}},
        {"10\r\n1500\r\n7\r\n0\r\n", {10, 1500, 7, 0}},
        {"10\r\n1500\r\n2.5\r\n0\r\n", {10, 1500, 2, 0}},
        {"10\r\n1500\r\n6.5\r\n0\r\n", {10, 1500, 6, 0}},
        {"10\r\n1500\r\n1.5\r\n0\r\n", {10, 1500, 2, 0}},
        {"10\r\n1500\r\n7.5\r\n0\r\n", {10, 1500, 7, 0}},
        {"10\r\n1500\r\n65538\r\n0\r\n", {10, 1500, 7, 0}},   // would wrap to 2
        {"10\r\n1500\r\n-65531\r\n0\r\n", {10, 1500, 7, 0}},  // would wrap to 5
        // Line 4 is taken as read, as long as every field the game can build flies
        // forwards: the divisor for the most planets must stay above 0.
        {"10\r\n1500\r\n7\r\n-1.9\r\n", {10, 1500, 7, -1.9f}},
        {"10\r\n1500\r\n7\r\n-2\r\n", {10, 1500, 7, 0}},
        {"10\r\n1500\r\n7\r\n-7\r\n", {10, 1500, 7, 0}},
        {"10\r\n1500\r\n4\r\n-4.9\r\n", {10, 1500, 4, -4.9f}},   // at most 4 planets
        {"10\r\n1500\r\n2\r\n-5\r\n", {10, 1500, 2, 0}},         // maxPlanets 2 still builds 4
        {"10\r\n1500\r\n7\r\n250\r\n", {10, 1500, 7, 250}},
        {"10\r\n1500\r\n7\r\n1E+39\r\n", {10, 1500, 7, 0}},
        // A negative base replaced by 60 takes the change per planet along with it.
        {"-10\r\n1500\r\n7\r\n-11\r\n", {60, 1500, 7, -11}},
        {"-10\r\n1500\r\n7\r\n-13\r\n", {60, 1500, 7, 0}},
    };
    for (const Case& c : cases) {
        Settings loaded = loadFrom(c.file);
        EXPECT_TRUE(loaded == c.expected)
            << "file '" << c.file << "' loaded " << describe(loaded) << ", wanted " << describe(c.expected);
    }
}

TEST_F(SettingsFile, MissingShortAndOddFilesKeepWhatTheFieldsHeld)
{
    // A calibrated state, then files that fail to deliver some or all of the lines.
    const Settings calibrated = {9.5f, 5000, 5, -0.25f};
    struct Case {
        const char* file;   // nullptr: no file at all
        Settings fromStartUp;
        Settings fromCalibrated;
    };
    const Case cases[] = {
        {nullptr, {10, 1500, 7, 0}, calibrated},
        {"", {10, 1500, 7, 0}, calibrated},
        {"12\r\n", {12, 1500, 7, 0}, {12, 5000, 5, -0.25f}},
        {"12\r\n3000\r\n", {12, 3000, 7, 0}, {12, 3000, 5, -0.25f}},
        {"12\r\n3000\r\n4", {12, 3000, 4, 0}, {12, 3000, 4, -0.25f}},   // no line end at the end
        {"abc\r\n\r\n--4\r\n1.2.3\r\n", {10, 1500, 7, 0}, calibrated},
        {"1O\r\n2000\r\n7 planets\r\n0.5\r\n", {10, 2000, 7, 0.5f}, {9.5f, 2000, 5, 0.5f}},
        {"  1.5E+01  \r\n\t1E3\r\n 3 \r\n-2.5E-01 \r\n", {15, 1000, 3, -0.25f}, {15, 1000, 3, -0.25f}},
        {"12\n3000\n4\n.5\n", {12, 3000, 4, 0.5f}, {12, 3000, 4, 0.5f}},   // bare line feeds
        {"11\r\n2222\r\n3\r\n.1\r\nextra\r\n", {11, 2222, 3, 0.1f}, {11, 2222, 3, 0.1f}},
    };
    for (const Case& c : cases) {
        for (bool fromStartUp : {true, false}) {
            const Settings before = fromStartUp ? startUp : calibrated;
            const Settings& expected = fromStartUp ? c.fromStartUp : c.fromCalibrated;
            Settings loaded;
            if (c.file) {
                loaded = loadFrom(c.file, before);
            } else {
                fs::remove(dir.file("KESSMAR2.DAT"));
                setSettings(before);
                loadSettings();
                loaded = current();
            }
            EXPECT_TRUE(loaded == expected)
                << "file '" << (c.file ? c.file : "(none)") << "' from "
                << (fromStartUp ? "start-up" : "calibrated") << " loaded " << describe(loaded)
                << ", wanted " << describe(expected);
        }
    }
}

TEST_F(SettingsFile, NamesMatchInAnyCase)
{
    for (const char* name : {"KESSMAR2.DAT", "KessMar2.DAT", "kessmar2.dat", "kEsSmAr2.DaT"}) {
        TempDir other;
        setGameDirectory(other.path);
        other.write(name, " 20 \r\n 3000 \r\n 4 \r\n .5 \r\n");
        setSettings(startUp);
        loadSettings();
        EXPECT_TRUE(current() == (Settings{20, 3000, 4, 0.5f})) << name;

        // The save replaces that same file and makes no second one beside it.
        setSettings({11, 1234, 6, -0.125f});
        saveSettings();
        EXPECT_EQ(other.read(name), " 11 \r\n 1234 \r\n 6 \r\n-.125 \r\n") << name;
        int entries = 0;
        for (const auto& entry : fs::directory_iterator(other.path)) {
            EXPECT_EQ(entry.path().filename().string(), name);
            ++entries;
        }
        EXPECT_EQ(entries, 1) << name;
    }
    // Other names are not the settings file.
    for (const char* name : {"KESSMAR2.DA", "KESSMAR2.DAT.bak", "KESSMAR3.DAT", " KESSMAR2.DAT"}) {
        TempDir other;
        setGameDirectory(other.path);
        other.write(name, " 20 \r\n 3000 \r\n 4 \r\n .5 \r\n");
        setSettings(startUp);
        loadSettings();
        EXPECT_TRUE(current() == (Settings{10, 1500, 7, 0})) << name;
    }
}

TEST_F(SettingsFile, AFailedSaveEndsTheProgramWithOneLineAndKeepsTheOldFile)
{
    setSettings({10.0f, 1500, 7, -0.1818182f});
    const std::string old = " 20 \r\n 3000 \r\n 4 \r\n .5 \r\n";
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> prepare;   // the game directory
        const char* named;      // the file the report names, in the game directory
        std::string reason;
        const char* keptFile;   // a file the failure must leave as it was
    };
    const Case cases[] = {
        {"missing folder", [](const TempDir& d) { return d.file("gone"); }, "KESSMAR2.DAT",
         "No such file or directory", nullptr},
        {"folder in the file's place",
         [](const TempDir& d) {
             fs::create_directory(d.file("KESSMAR2.DAT"));
             return d.path;
         },
         "KESSMAR2.DAT", "Is a directory", nullptr},
        {"temporary file cannot be made",
         [&](const TempDir& d) {
             d.write("kessmar2.dat", old);
             fs::create_directory(d.file("kessmar2.dat.tmp"));
             return d.path;
         },
         "kessmar2.dat", "Is a directory", "kessmar2.dat"},
        {"read-only folder",
         [&](const TempDir& d) {
             d.write("KESSMAR2.DAT", old);
             fs::permissions(d.path, fs::perms::owner_read | fs::perms::owner_exec);
             return d.path;
         },
         "KESSMAR2.DAT", "Permission denied", "KESSMAR2.DAT"},
    };
    for (const Case& c : cases) {
        // Root writes into read-only folders; that case only means something for others.
        if (geteuid() == 0 && c.reason == "Permission denied")
            continue;
        TempDir d;
        const std::string gameDir = c.prepare(d);
        setGameDirectory(gameDir);
        headless.textOutput.clear();
        setScreenMode(ScreenMode::Graphics);

        EXPECT_EQ(run(saveSettings), 1) << c.what;
        EXPECT_EQ(screenMode(), ScreenMode::Text) << c.what;
        EXPECT_EQ(headless.textOutput,
                  "Error saving " + gameDir + "/" + c.named + ": " + c.reason + "\n")
            << c.what;
        fs::permissions(d.path, fs::perms::owner_all);
        if (c.keptFile) {
            EXPECT_EQ(d.read(c.keptFile), old) << c.what;
        }
        EXPECT_FALSE(fs::exists(d.file("KESSMAR2.DAT.tmp"))) << c.what;
    }
}
