// The settings file: its exact bytes, the round trip, the ranges and replacements, what
// a reader makes of short, odd or differently named files, and a save that fails.
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include <filesystem>

#include "flight/missile.h"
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
        setGameFolder(dir.path);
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
        // Line 4 is taken as read, whatever divisor it makes for a field; only a number
        // too large for a single is no value and leaves the field as it was.
        {"10\r\n1500\r\n7\r\n-1.9\r\n", {10, 1500, 7, -1.9f}},
        {"10\r\n1500\r\n7\r\n-2\r\n", {10, 1500, 7, -2}},
        {"10\r\n1500\r\n7\r\n-7\r\n", {10, 1500, 7, -7}},
        {"10\r\n1500\r\n7\r\n-3\r\n", {10, 1500, 7, -3}},
        {"10\r\n1500\r\n2\r\n-5\r\n", {10, 1500, 2, -5}},
        {"10\r\n1500\r\n7\r\n250\r\n", {10, 1500, 7, 250}},
        {"10\r\n1500\r\n7\r\n1E+38\r\n", {10, 1500, 7, 1e38f}},
        {"10\r\n1500\r\n7\r\n1E+39\r\n", {10, 1500, 7, 0}},
        {"10\r\n1500\r\n7\r\n-1E+39\r\n", {10, 1500, 7, 0}},
        // A negative base is replaced by 60; the change per planet stays as read.
        {"-10\r\n1500\r\n7\r\n-13\r\n", {60, 1500, 7, -13}},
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
        setGameFolder(other.path);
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
        setGameFolder(other.path);
        other.write(name, " 20 \r\n 3000 \r\n 4 \r\n .5 \r\n");
        setSettings(startUp);
        loadSettings();
        EXPECT_TRUE(current() == (Settings{10, 1500, 7, 0})) << name;
    }
}

namespace {

// Every entry of a folder, for checks that a save leaves nothing behind.
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Replaces the random part of temporary names, so that reports compare as text.
std::string withoutTempLetters(std::string text)
{
    for (size_t at = text.find(".tmp-"); at != std::string::npos; at = text.find(".tmp-", at + 1))
        if (at + 11 <= text.size())
            text.replace(at + 5, 6, "XXXXXX");
    return text;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST_F(SettingsFile, AFailedSaveEndsTheProgramNamingTheFileThatFailed)
{
    setSettings({10.0f, 1500, 7, -0.1818182f});
    const std::string old = " 20 \r\n 3000 \r\n 4 \r\n .5 \r\n";
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> prepare;   // the game directory
        std::string report;   // "DIR" stands for the game directory
        const char* keptFile;   // a file the failure must leave as it was
        bool needsOwnPermissions;   // root writes wherever it likes
    };
    const Case cases[] = {
        {"missing folder", [](const TempDir& d) { return d.file("gone"); },
         "Error saving DIR/KESSMAR2.DAT.tmp-XXXXXX: No such file or directory\n"
         "That is the temporary file for DIR/KESSMAR2.DAT, which is kept as it was.\n",
         nullptr, false},
        {"folder in the file's place",
         [](const TempDir& d) {
             fs::create_directory(d.file("KESSMAR2.DAT"));
             return d.path;
         },
#ifdef _WIN32
         // Windows refuses a rename onto a folder as it refuses any access.
         "Error saving DIR/KESSMAR2.DAT: Permission denied\n", nullptr, false},
#else
         "Error saving DIR/KESSMAR2.DAT: Is a directory\n", nullptr, false},
#endif
#ifndef _WIN32   // no links without the right to make them
        {"link into a missing folder: the temporary file cannot be made",
         [&](const TempDir& d) {
             fs::create_symlink("nowhere/real.dat", d.file("kessmar2.dat"));
             return d.path;
         },
         "Error saving DIR/nowhere/real.dat.tmp-XXXXXX: No such file or directory\n"
         "That is the temporary file for DIR/kessmar2.dat, which is kept as it was.\n",
         nullptr, false},
#endif
        {"read-only file",
         [&](const TempDir& d) {
             d.write("KESSMAR2.DAT", old);
             fs::permissions(d.file("KESSMAR2.DAT"), fs::perms(0444));
             return d.path;
         },
         "Error saving DIR/KESSMAR2.DAT: Permission denied\n", "KESSMAR2.DAT", false},
        {"read-only file of another case",
         [&](const TempDir& d) {
             d.write("KessMar2.dat", old);
             fs::permissions(d.file("KessMar2.dat"), fs::perms(0400));
             return d.path;
         },
         "Error saving DIR/KessMar2.dat: Permission denied\n", "KessMar2.dat", false},
        {"read-only folder",
         [&](const TempDir& d) {
             d.write("KESSMAR2.DAT", old);
             fs::permissions(d.path, fs::perms::owner_read | fs::perms::owner_exec);
             return d.path;
         },
         "Error saving DIR/KESSMAR2.DAT.tmp-XXXXXX: Permission denied\n"
         "That is the temporary file for DIR/KESSMAR2.DAT, which is kept as it was.\n",
         "KESSMAR2.DAT", true},
    };
    for (const Case& c : cases) {
        if (c.needsOwnPermissions && !permissionsRefuse())
            continue;
        TempDir d;
        const std::string gameDir = c.prepare(d);
        const auto before = entries(d.path);
        setGameFolder(gameDir);
        headless.textOutput.clear();
        setScreenMode(ScreenMode::Graphics);

        EXPECT_EQ(run(saveSettings), 1) << c.what;
        EXPECT_EQ(screenMode(), ScreenMode::Text) << c.what;
        EXPECT_EQ(withoutTempLetters(headless.textOutput), replaceAll(c.report, "DIR", gameDir))
            << c.what;
        fs::permissions(d.path, fs::perms::owner_all);
        if (c.keptFile) {
            fs::permissions(d.file(c.keptFile), fs::perms::owner_all);
            EXPECT_EQ(d.read(c.keptFile), old) << c.what;
        }
        EXPECT_EQ(entries(d.path), before) << c.what;
    }
}

#ifndef _WIN32   // two processes of one program: fork
// Two games calibrating in one folder at once: every save succeeds and the file is
// always one whole save or the other, never a mixture and never missing.
TEST_F(SettingsFile, TwoSavesRacingInOneFolderNeitherFailNorMix)
{
    const Settings mine[2] = {{10.90903f, 5493, 7, -0.06244f}, {12.5f, 1500, 7, 0.25f}};
    std::string whole[2];
    for (int i = 0; i < 2; ++i) {
        setSettings(mine[i]);
        saveSettings();
        whole[i] = dir.read("KESSMAR2.DAT");
    }
    constexpr int saves = 400;
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            setSettings(mine[i]);
            for (int n = 0; n < saves; ++n)
                if (run(saveSettings) != -1) {
                    std::fputs(headless.textOutput.c_str(), stderr);
                    _exit(1);
                }
            _exit(0);
        }
    }
    int torn = 0, missing = 0, reads = 0;
    int status[2] = {-1, -1};
    for (bool running = true; running;) {
        std::string now = dir.read("KESSMAR2.DAT");
        ++reads;
        if (now.empty())
            ++missing;
        else if (now != whole[0] && now != whole[1])
            ++torn;
        running = false;
        for (int i = 0; i < 2; ++i)
            if (status[i] == -1 && waitpid(children[i], &status[i], WNOHANG) == 0) {
                status[i] = -1;
                running = true;
            }
    }
    for (int s : status)
        EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << "a save failed";
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(missing, 0) << "of " << reads << " reads";
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"KESSMAR2.DAT"});
}
#endif

// Load and save agree on one file when several names match: the exact name, else the
// first in byte order. Each file holds its own value on line 1.
TEST_F(SettingsFile, LoadAndSavePickTheSameFileAmongCaseVariants)
{
    if (!caseVariantsCoexist())
        GTEST_SKIP() << "this file system holds one file for all cases of a name";
    struct Case {
        std::vector<std::string> present;
        std::string chosen;
    };
    const Case cases[] = {
        {{"KESSMAR2.DAT", "KessMar2.DAT"}, "KESSMAR2.DAT"},
        {{"KessMar2.DAT", "kessmar2.dat", "KESSMAR2.DAT"}, "KESSMAR2.DAT"},
        {{"kessmar2.dat", "KessMar2.DAT"}, "KessMar2.DAT"},
        {{"kessmar2.dat", "KessMar2.DAT", "KESSMAR2.dat"}, "KESSMAR2.dat"},
        {{"kESSMAR2.DAT", "Kessmar2.dat"}, "Kessmar2.dat"},
        {{"kessmar2.dat"}, "kessmar2.dat"},
    };
    for (const Case& c : cases) {
        TempDir d;
        setGameFolder(d.path);
        for (size_t i = 0; i < c.present.size(); ++i)
            d.write(c.present[i], " " + std::to_string(20 + i) + " \r\n");
        const size_t chosen = std::find(c.present.begin(), c.present.end(), c.chosen) - c.present.begin();

        setSettings(startUp);
        loadSettings();
        EXPECT_EQ(game.stepDivisorBase, float(20 + chosen)) << c.chosen;

        setSettings({99, 1234, 6, 0});
        saveSettings();
        for (size_t i = 0; i < c.present.size(); ++i) {
            const std::string expected = i == chosen ? " 99 \r\n 1234 \r\n 6 \r\n 0 \r\n"
                                                     : " " + std::to_string(20 + i) + " \r\n";
            EXPECT_EQ(d.read(c.present[i]), expected) << c.present[i] << " among " << c.present.size();
        }
        EXPECT_EQ(entries(d.path).size(), c.present.size());
    }
}

// A link is written through, into its target, and stays a link; the permission bits of
// an existing file survive the save, and a new file gets those the umask leaves.
TEST_F(SettingsFile, ASaveKeepsLinksAndPermissions)
{
#ifdef _WIN32
    GTEST_SKIP() << "links and POSIX permissions are not Windows'";
#endif
    const std::string saved = " 10 \r\n 1500 \r\n 7 \r\n-.1818182 \r\n";
    setSettings({10.0f, 1500, 7, -0.1818182f});

    TempDir elsewhere;
    fs::create_directory(elsewhere.file("sub"));
    elsewhere.write("sub/real.dat", "old\r\n");
    fs::create_symlink(elsewhere.file("sub/real.dat"), elsewhere.file("hop"));
    fs::create_symlink(elsewhere.file("hop"), dir.file("KessMar2.DAT"));   // link to a link
    fs::permissions(elsewhere.file("sub/real.dat"), fs::perms(0640));
    saveSettings();
    EXPECT_TRUE(fs::is_symlink(dir.file("KessMar2.DAT")));
    EXPECT_TRUE(fs::is_symlink(elsewhere.file("hop")));
    EXPECT_EQ(elsewhere.read("sub/real.dat"), saved);
    EXPECT_EQ(fs::status(elsewhere.file("sub/real.dat")).permissions(), fs::perms(0640));
    EXPECT_EQ(entries(dir.path), std::vector<std::string>{"KessMar2.DAT"});
    EXPECT_EQ(entries(elsewhere.file("sub")), std::vector<std::string>{"real.dat"});

    // A relative link to a file yet to be made: the save makes it where the link points.
    TempDir relative;
    fs::create_directory(relative.file("keep"));
    fs::create_symlink("keep/settings.txt", relative.file("KESSMAR2.DAT"));
    setGameFolder(relative.path);
    saveSettings();
    EXPECT_EQ(relative.read("keep/settings.txt"), saved);
    EXPECT_TRUE(fs::is_symlink(relative.file("KESSMAR2.DAT")));

    for (unsigned bits : {0600u, 0604u, 0660u, 0666u}) {
        TempDir d;
        setGameFolder(d.path);
        d.write("KESSMAR2.DAT", "old\r\n");
        fs::permissions(d.file("KESSMAR2.DAT"), fs::perms(bits));
        saveSettings();
        EXPECT_EQ(fs::status(d.file("KESSMAR2.DAT")).permissions(), fs::perms(bits)) << std::oct << bits;
        EXPECT_EQ(d.read("KESSMAR2.DAT"), saved);
    }
    for (unsigned mask : {022u, 027u, 077u}) {
        TempDir d;
        setGameFolder(d.path);
        const mode_t before = umask(mask);
        saveSettings();
        umask(before);
        EXPECT_EQ(fs::status(d.file("KESSMAR2.DAT")).permissions(), fs::perms(0666 & ~mask))
            << std::oct << mask;
    }
}

// Temporary files of crashed saves: the loader never reads them, a save never trips
// over them, and one an hour old is tidied away. Only this game's own pattern counts,
// and a failing save removes only its own temporary file.
TEST_F(SettingsFile, LeftoverTemporaryFilesNeverMatterAndOldOnesAreTidied)
{
    const auto age = [&](const std::string& name, int seconds) {
        dir.write(name, " 55 \r\n 5555 \r\n 5 \r\n 5 \r\n");
        fs::last_write_time(dir.file(name), fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    };
    age("KESSMAR2.DAT.tmp-Ab12Cd", 3500);    // a save that may still be running
    age("KESSMAR2.DAT.tmp-Zz99Yy", 3700);    // a crashed one
    age("KESSMAR2.DAT.tmp-short", 7200);     // not the pattern
    age("KESSMAR2.DAT.tmp", 7200);           // nor this
    age("other.tmp-Ab12Cd", 7200);
    setSettings(startUp);
    loadSettings();
    EXPECT_TRUE(current() == (Settings{10, 1500, 7, 0}));

    setSettings({10.0f, 1500, 7, 0});
    saveSettings();
    EXPECT_EQ(entries(dir.path),
              (std::vector<std::string>{"KESSMAR2.DAT", "KESSMAR2.DAT.tmp", "KESSMAR2.DAT.tmp-Ab12Cd",
                                        "KESSMAR2.DAT.tmp-short", "other.tmp-Ab12Cd"}));

    // A save that fails at the rename leaves another save's fresh temporary file alone.
    TempDir d;
    setGameFolder(d.path);
    fs::create_directory(d.file("KESSMAR2.DAT"));
    d.write("KESSMAR2.DAT.tmp-Ab12Cd", "another game's save");
    EXPECT_EQ(run(saveSettings), 1);
    EXPECT_EQ(entries(d.path), (std::vector<std::string>{"KESSMAR2.DAT", "KESSMAR2.DAT.tmp-Ab12Cd"}));
    EXPECT_EQ(d.read("KESSMAR2.DAT.tmp-Ab12Cd"), "another game's save");

    // A folder under the old fixed temporary name is no obstacle.
    TempDir e;
    setGameFolder(e.path);
    e.write("kessmar2.dat", " 1 \r\n");
    fs::create_directory(e.file("kessmar2.dat.tmp"));
    EXPECT_EQ(run(saveSettings), -1);
    EXPECT_EQ(e.read("kessmar2.dat"), " 10 \r\n 1500 \r\n 7 \r\n 0 \r\n");
}

// Lines are read up to 256 bytes; a longer one is no number, and the rest of it is
// skipped without being kept, however long it is.
TEST_F(SettingsFile, LongLinesAreGarbageAndCostNoMemory)
{
    const std::string pad255(253, ' ');
    struct Case {
        std::string file;
        Settings expected;
    };
    const Case cases[] = {
        {pad255 + "12\r\n3000\r\n", {12, 3000, 7, 0}},   // 255 bytes
        {pad255 + " 12\r\n3000\r\n", {12, 3000, 7, 0}},  // 256
        {pad255 + "  12\r\n3000\r\n", {10, 3000, 7, 0}}, // 257: garbage, the next line read
        {"12\r\n" + pad255 + "   3000\n4\r\n", {12, 1500, 4, 0}},
        {"12\r\n3000\r\n" + std::string(100000, '7') + "\r\n.5\r\n", {12, 3000, 7, 0.5f}},
    };
    for (const Case& c : cases) {
        Settings loaded = loadFrom(c.file);
        EXPECT_TRUE(loaded == c.expected) << "file of " << c.file.size() << " bytes loaded " << describe(loaded);
    }

    // A 64 MB line, written in pieces: loading it must not hold it.
    {
        std::ofstream out(dir.file("KESSMAR2.DAT"), std::ios::binary | std::ios::trunc);
        out << " 12 \r\n";
        const std::string piece(1 << 20, '9');
        for (int i = 0; i < 64; ++i)
            out << piece;
        out << "\r\n 2 \r\n";
    }
#ifndef _WIN32   // the peak memory as getrusage tells it
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
#endif
    setSettings(startUp);
    loadSettings();
    EXPECT_TRUE(current() == (Settings{12, 1500, 2, 0})) << describe(current());
#ifndef _WIN32
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "kilobytes more at the peak";
#endif
}

// The change per planet is taken as read: a field where the divisor stays positive flies
// with it, and one where it does not flies with 60 (the flight's own mend).
TEST_F(SettingsFile, TheChangePerPlanetFliesAsRead)
{
    struct Case {
        const char* file;
        int planets;
        float speed;   // velocity 8 over the divisor
    };
    const Case cases[] = {
        {" 10 \r\n 1500 \r\n 7 \r\n-3 \r\n", 4, 8.0f / 4},
        {" 10 \r\n 1500 \r\n 7 \r\n-3 \r\n", 5, 8.0f / 1},
        {" 10 \r\n 1500 \r\n 7 \r\n-3 \r\n", 6, 8.0f / 60},
        {" 10 \r\n 1500 \r\n 7 \r\n-5 \r\n", 4, 8.0f / 60},
        {" 10 \r\n 1500 \r\n 7 \r\n 1.5 \r\n", 7, 8.0f / 17.5f},
    };
    for (const Case& c : cases) {
        loadFrom(c.file);
        game.planetCount = c.planets;
        game.turn = "R";
        game.redX = 300;
        game.redY = 300;
        game.redAngle = 0;
        game.redVelocity = 8;
        game.soundOn = -1;
        missileImage = Image{3, 3, std::vector<uint8_t>(9, 15)};
        keys("Enter", 60);
        EXPECT_EQ(run(flyMissile), -1);
        EXPECT_FLOAT_EQ(game.shotSpeed, c.speed) << c.file << " with " << c.planets << " planets";
    }
}
