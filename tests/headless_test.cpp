// The headless program: its key scripts, outputs and exit statuses, and that a run is
// the same pixel for pixel when it starts at the same time.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "hosts/headless/key_script.h"
#include "hosts/headless/png_file.h"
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
    EXPECT_NE(out.find("not a directory"), std::string::npos);
    for (const char* bad : {"--keys", "--time 25:00:00", "--time noon", "--idle -1", "--keys Nope",
                            "--frobnicate 1", "--shot /no/such/folder/x.png", "stray"})
        EXPECT_EQ(runHeadlessProgram(bad, &out), 64) << bad;
    // An empty current directory: the title picture comes from the data folder.
    EXPECT_EQ(runHeadlessProgram("--dir " + dir.path + " --keys Esc", &out), 0);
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
