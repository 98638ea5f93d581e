// The headless program: its key scripts, outputs and exit statuses, and that a run is
// the same pixel for pixel when it starts at the same time.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "hosts/common/png_file.h"
#include "hosts/headless/headless_run.h"
#include "platform/key_script.h"
#include "platform/keyboard.h"
#include "tests/test_support.h"

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(KeyScript, TokensBecomeKeys)
{
    KeyScriptParse p = parseKeyScript("Enter F1 F10 F12 Left Del a 'x y' wait:1.5 shot:a.png state:s.json ''");
    ASSERT_EQ(p.error, "");
    std::vector<std::string> keys;
    for (const KeyToken& t : p.tokens)
        if (t.kind == KeyToken::Key)
            keys.push_back(t.key);
    const std::vector<std::string> expected = {"\r", extendedKey(59), extendedKey(68), extendedKey(134),
                                               extendedKey(75), extendedKey(83), "a", "x", " ", "y", "'"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(p.tokens[10].kind, KeyToken::Wait);
    EXPECT_DOUBLE_EQ(p.tokens[10].seconds, 1.5);
    EXPECT_EQ(p.tokens[11].file, "a.png");
    EXPECT_EQ(p.tokens[12].kind, KeyToken::State);

    for (const char* bad : {"Enterr", "wait:", "wait:x", "wait:-1", "'open", "F13"})
        EXPECT_NE(parseKeyScript(bad).error, "") << bad;
}

// Waits that would never end, or not within a virtual day, are refused; the rest are
// plain numbers of seconds.
TEST(KeyScript, WaitsAreFiniteAndAtMostADay)
{
    const struct {
        const char* text;
        bool good;
    } cases[] = {
        {"0", true}, {"1.5", true}, {"86400", true}, {"8.64e4", true}, {".25", true},
        {"inf", false}, {"INF", false}, {"infinity", false}, {"nan", false}, {"1e300", false},
        {"86400.001", false}, {"-0.5", false}, {"0x10", false}, {"1e", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseSeconds(c.text).has_value(), c.good) << c.text;
        EXPECT_EQ(parseKeyScript(std::string("wait:") + c.text).error.empty(), c.good) << c.text;
    }
}

// A key file holds the same tokens, one or more to a line, with # comments; a '#'
// inside quotes, or quoted alone, is still a key.
TEST(KeyScript, KeyFilesHaveCommentsAndLines)
{
    const KeyScriptParse file = parseKeyScript("# the menu\nF1 wait:0.5   # the help page\n\n  Esc\n'a#b' '#'\n#\nEsc", true);
    const KeyScriptParse line = parseKeyScript("F1 wait:0.5 Esc 'a#b' '#' Esc");
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.tokens.size(), line.tokens.size());
    for (size_t i = 0; i < line.tokens.size(); ++i) {
        EXPECT_EQ(file.tokens[i].kind, line.tokens[i].kind) << i;
        EXPECT_EQ(file.tokens[i].key, line.tokens[i].key) << i;
        EXPECT_EQ(file.tokens[i].seconds, line.tokens[i].seconds) << i;
    }
    // On the command line '#' is a key like any other.
    EXPECT_EQ(parseKeyScript("# Esc").tokens.size(), 2u);
}

TEST(HeadlessProgram, ExitStatusesAndOutputs)
{
    TempDir dir;
    std::string shot = dir.file("m.png"), state = dir.file("s.json"), tones = dir.file("t.csv");
    EXPECT_EQ(runHeadlessProgram("--keys 'F2 a Esc' --shot " + shot + " --state " + state + " --tones " + tones), 0);
    std::vector<uint32_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(readPng(shot, rgb, width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    std::string json = readFile(state);
    for (const char* name : {"\"checkRow\"", "\"lastKey\": \"\\u001b\"", "\"stepDivisorPerPlanet\"",
                             "\"PlanetTable\"", "\"BoxTable\"", "\"virtualTime\"", "\"pi\": 3.1415"})
        EXPECT_NE(json.find(name), std::string::npos) << name;
    EXPECT_EQ(readFile(tones), "start_s,frequency_hz,duration_s\n");

    std::string out;
    EXPECT_EQ(runHeadlessProgram("--keys 'F2' --idle 0.2", &out), 2);
    EXPECT_EQ(runHeadlessProgram("--dir " + dir.file("missing"), &out), 64);
    EXPECT_NE(out.find("is not a folder"), std::string::npos);
    for (const char* bad : {"--keys", "--time 25:00:00", "--time noon", "--idle -1", "--keys Nope",
                            "--frobnicate 1", "--shot /no/such/folder/x.png", "stray", "--opponent blue",
                            "--opponent", "--level 0", "--level 6", "--level three",
                            "--opponent both --replay /dev/null"})
        EXPECT_EQ(runHeadlessProgram(bad, &out), 64) << bad;

    // A write that fails during the run or at its end fails the run, however it ended.
    for (const char* failing :
         {"--keys 'shot:/no/such/folder/x.png' --idle 0.1", "--keys 'state:/no/such/folder/x.json' --idle 0.1",
          "--keys 'shot:/no/such/folder/x.png Esc'"}) {
        EXPECT_EQ(runHeadlessProgram(failing, &out), 1) << failing;
        EXPECT_NE(out.find("cannot write '/no/such/folder/x."), std::string::npos) << out;
    }
    // An empty current directory: the title picture comes from the data folder.
    EXPECT_EQ(runHeadlessProgram("--dir " + dir.path + " --keys Esc", &out), 0);
}

// Values that once ran for ever or overflowed the stack are refused with a usage error.
TEST(HeadlessProgram, RefusesValuesThatNeverEnd)
{
    const std::string longFraction = "12:00:00." + std::string(30000, '5');
    const std::string cases[] = {
        "--time " + longFraction, "--time 12:00:00." + std::string(30, '0'), "--time 12:00:00.",
        "--time 1:2:3", "--time 123:00:00", "--time 12:00:60", "--time '12:00:00 '",
        "--keys wait:inf", "--keys wait:1e300", "--keys wait:nan", "--idle inf", "--idle 1e300",
        "--idle 86401", "--idle nan",
    };
    for (const std::string& c : cases) {
        std::string out;
        EXPECT_EQ(runHeadlessProgram(c, &out), 64) << c.substr(0, 60);
        EXPECT_NE(out.find("usage:"), std::string::npos) << c.substr(0, 60);
    }
    for (const char* good : {"--time 0:00:00 --keys Esc", "--time 23:59:59.99 --keys Esc",
                             "--time 08:15:30.2500000000 --keys Esc"})
        EXPECT_EQ(runHeadlessProgram(good), 0) << good;
}

// A key file longer than any single argument may be: 100,000 keys the menu ignores,
// then Esc.
TEST(HeadlessProgram, KeysComeFromAFile)
{
    TempDir dir;
    std::string script = "# a long session\n";
    for (int i = 0; i < 10000; ++i)
        script += "x x x x x x x x x x   # ten keys\n";
    dir.write("keys.txt", script + "Esc\n");
    std::string out;
    EXPECT_EQ(runHeadlessProgram("--keys-file " + dir.file("keys.txt") + " --state " + dir.file("s.json"), &out), 0) << out;
    std::string json = readFile(dir.file("s.json"));
    EXPECT_NE(json.find("\"lastKey\": \"\\u001b\""), std::string::npos);

    // The file's keys come before those of --keys.
    dir.write("f1.txt", "F1\n");
    EXPECT_EQ(runHeadlessProgram("--keys-file " + dir.file("f1.txt") + " --keys 'x Esc'"), 0);
    EXPECT_EQ(runHeadlessProgram("--keys-file " + dir.file("f1.txt") + " --idle 0.1"), 2);
    for (const std::string& bad : {dir.file("missing.txt"), dir.path}) {
        EXPECT_EQ(runHeadlessProgram("--keys-file " + bad, &out), 64) << bad;
        EXPECT_NE(out.find("cannot read '" + bad + "'"), std::string::npos) << out;
    }
    dir.write("bad.txt", "Enter\nNope\n");
    EXPECT_EQ(runHeadlessProgram("--keys-file " + dir.file("bad.txt"), &out), 64);
    EXPECT_NE(out.find("bad.txt': unknown key in key script: 'Nope'"), std::string::npos) << out;

    // A key file that does not read is refused before a network game is hosted (no
    // invitation printed), and one without end (a device) after a few MiB.
    dir.write("big.txt", std::string(largestKeysFile + 1, ' '));
    const struct {
        std::string arguments, said;
    } refused[] = {
        {"--keys-file " + dir.file("bad.txt") + " --host 127.0.0.1:0", "unknown key in key script: 'Nope'"},
        {"--keys-file " + dir.file("big.txt"), "big.txt': it is longer than 4 MiB"},
#ifndef _WIN32
        {"--keys-file /dev/zero", "cannot read '/dev/zero': it is longer than 4 MiB"},
#endif
    };
    for (const auto& c : refused) {
        EXPECT_EQ(runHeadlessProgram(c.arguments, &out), 64) << c.arguments;
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        EXPECT_EQ(out.find("ws://"), std::string::npos) << out;
    }
}

TEST(HeadlessProgram, SameTimeSameRun)
{
    TempDir dir;
    std::string keys = "--keys 'Enter wait:1 F2 wait:1' --time 08:15:30.25 --shot ";
    ASSERT_EQ(runHeadlessProgram(keys + dir.file("a.png")), 2);
    ASSERT_EQ(runHeadlessProgram(keys + dir.file("b.png")), 2);
    EXPECT_EQ(readFile(dir.file("a.png")), readFile(dir.file("b.png")));
    ASSERT_EQ(runHeadlessProgram("--keys 'Enter wait:1 F2 wait:1' --time 08:15:31.25 --shot " + dir.file("c.png")), 2);
    EXPECT_NE(readFile(dir.file("a.png")), readFile(dir.file("c.png")));
}

class HeadlessRun : public GameTest {};

TEST_F(HeadlessRun, ScriptedSnapshotsAndTheIdleTime)
{
    TempDir dir;
    HeadlessOptions options;
    options.dataDir = KESS_DATA_DIR;
    options.keys = "wait:2 state:" + dir.file("s.json") + " a";
    options.idle = 3;
    HeadlessResult result = runHeadless(options);
    EXPECT_EQ(result.exitStatus, ExitStopped);
    // The wait lasts its two seconds, the run its idle time after the last key.
    EXPECT_NEAR(result.virtualTime, 5.0, 0.05);
    std::string json = readFile(dir.file("s.json"));
    double at = std::stod(json.substr(json.find("\"virtualTime\": ") + 15));
    EXPECT_NEAR(at, 2.0, 0.05);
    // About 91 polls a second.
    EXPECT_NEAR(result.polls, 5.0 / 0.011, 5);
}

// The tone log is kept for --tones only: a long run without it holds no tones, and with
// it the log is whole.
TEST_F(HeadlessRun, TonesAreKeptOnlyWhenAsked)
{
    TempDir dir;
    HeadlessOptions options;
    options.dataDir = KESS_DATA_DIR;
    options.dir = dir.path;
    options.keys = "Enter wait:1 v '30' Enter Space wait:6";
    options.keepTones = false;
    EXPECT_EQ(runHeadless(options).tones.size(), 0u);
    options.keepTones = true;
    options.tonesFile = dir.file("t.csv");
    const HeadlessResult kept = runHeadless(options);
    EXPECT_GT(kept.tones.size(), 10u);
    const std::string csv = readFile(options.tonesFile);
    EXPECT_EQ(size_t(std::count(csv.begin(), csv.end(), '\n')), kept.tones.size() + 1);
}
