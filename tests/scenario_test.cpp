// Scenarios as data: every folder of tests/scenarios holds a replay and the screen (and,
// where they matter, the state, tones and settings file) it must end with.
#include <algorithm>
#include <filesystem>

#include "tests/golden.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// Plays each scenario's replay through the headless host in a fresh folder and compares what the
// run leaves with the files in the scenario's expected folder. Folder names become test parameters
// before the tests run, so a new folder with a replay is a new test without a change here. The
// screen and the game state are read as the run left them, so the comparisons must come before
// another run.
const std::string scenarioRoot = std::string(KESS_SOURCE_DIR) + "/tests/scenarios";

std::vector<std::string> scenarioNames()
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(scenarioRoot, ec))
        if (fs::exists(entry.path() / "replay.kess2"))
            names.push_back(entry.path().filename().string());
    // The directory iterator promises no order; sorting gives the tests the same order on every
    // machine.
    std::sort(names.begin(), names.end());
    return names;
}

std::string tonesCsv(const std::vector<ToneRecord>& tones, const TempDir& dir)
{
    // Goes through a file so that the bytes compared are those the CSV writer really produces.
    writeTonesCsv(dir.file("tones.csv"), tones);
    return dir.read("tones.csv");
}

// The settings file the run left in its folder, whatever the case of its name.
std::string settingsFile(const TempDir& dir)
{
    for (const auto& entry : fs::directory_iterator(dir.path)) {
        std::string name = entry.path().filename().string();
        std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        if (name == "KESSMAR2.DAT")
            return dir.read(entry.path().filename().string());
    }
    return "";
}

}  // namespace

class Scenario : public GameTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Scenario, EndsAsExpected)
{
    const std::string folder = scenarioRoot + "/" + GetParam();
    const std::string expected = folder + "/expected/";
    ReplayParse replay = loadReplay(folder + "/replay.kess2");
    ASSERT_EQ(replay.error, "");

    // The tones file is written to scratch, so that it does not land among the files the run left
    // in play.
    TempDir play, scratch;
    HeadlessOptions options;
    options.dir = play.path;
    options.dataDir = KESS_DATA_DIR;
    options.replay = replay.replay;
    HeadlessResult result = runHeadless(options);
    ASSERT_EQ(result.error, "");
    for (const std::string& warning : result.warnings) {
        // Only a warning that the replay went another way fails the test; other warnings are just
        // printed.
        EXPECT_EQ(warning.find("went another way"), std::string::npos) << warning;
        std::printf("%s: %s\n", GetParam().c_str(), warning.c_str());
    }

    EXPECT_EQ(compareScreenWith(expected + "screen.png"), "");
    // The other outputs are compared where the scenario keeps them.
    if (fs::exists(expected + "state.json")) {
        EXPECT_EQ(compareBytesWith(expected + "state.json", stateJson(result.virtualTime)), "");
    }
    if (fs::exists(expected + "tones.csv")) {
        EXPECT_EQ(compareBytesWith(expected + "tones.csv", tonesCsv(result.tones, scratch)), "");
    }
    if (fs::exists(expected + "KESSMAR2.DAT")) {
        EXPECT_EQ(compareBytesWith(expected + "KESSMAR2.DAT", settingsFile(play)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Scenario, ::testing::ValuesIn(scenarioNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names: calibration-then-game becomes calibration_then_game.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });
