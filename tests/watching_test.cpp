// Watching a replay: a watched replay is recorded only from the moment a player takes
// over at its end (and then from its start); played again from its start (a seek back)
// it is the same game to the bit; and the viewer's place, seeking, pause and idle
// stretches, which change only the pace.
#include <filesystem>
#include <fstream>

#include "hosts/common/replay_viewer.h"
#include "hosts/common/session.h"
#include "hosts/headless/state_dump.h"
#include "platform/replay.h"
#include "tests/test_support.h"

namespace {

const char* const header = "kessomar2-replay format 1 program 1.0.0\ntime 10:00:00.00\nsettings none\ntitle none\n";

Replay replayOf(const std::string& text)
{
    ReplayParse parsed = parseReplay(text);
    EXPECT_EQ(parsed.error, "");
    return parsed.replay;
}

// The replay plays its polls with the player's key at every one (dropped while it plays),
// then `after` polls follow with the keys given (one a poll, "" for none).
void pollThrough(const Replay& replay, const std::string& playerKey, const std::vector<std::string>& after)
{
    for (int64_t poll = 1; poll <= replay.end->polls; ++poll)
        EXPECT_EQ(replayPoll(playerKey), poll == 3 ? "\r" : poll == 10 ? "x" : "") << poll;
    for (const std::string& key : after)
        EXPECT_EQ(replayPoll(key), key);
}

}  // namespace

TEST(Watching, AReplayIsRecordedOnlyOnceAPlayerTakesOver)
{
    const Replay replay = replayOf(std::string(header) + "3 Enter\n10 x\nend 12 0.132 stopped\n");
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> after;   // the polls after the replay
        std::string path;                 // the file the recording asks for ("" none)
        bool recorded;
        bool good;                        // finishRecording's answer
    } cases[] = {
        {"nobody takes over", {""}, dir.file("a.kess2"), false, true},
        {"a key after the replay", {"", "y", "", "n"}, dir.file("b.kess2"), true, true},
        {"no file to be had", {"y"}, "", false, true},
        {"a file that cannot be written", {"y"}, dir.file("no/such/c.kess2"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetPlatform();
        int asked = 0;
        startPlayback(replay);
        recordWhenPlayerTakesOver([&] { ++asked; return c.path; }, replay.start);
        pollThrough(replay, "k", c.after);
        std::string error;
        EXPECT_EQ(finishRecording(1.5, true, error), c.good) << error;
        // The file is asked for at the first key after the replay, and only then.
        EXPECT_EQ(asked, c.after.size() > 1 || c.after[0] == "y" ? 1 : 0);
        EXPECT_EQ(!c.path.empty() && std::filesystem::exists(c.path), c.recorded);
        if (!c.recorded)
            continue;
        // The whole run: the replay's start and keys, then the player's, at their polls.
        const Replay recorded = replayOf(dir.read("b.kess2"));
        EXPECT_EQ(recorded.start.timeOfDay, replay.start.timeOfDay);
        ASSERT_EQ(recorded.keys.size(), 4u);
        EXPECT_EQ(recorded.keys[0].poll, 3);
        EXPECT_EQ(recorded.keys[1].key, "x");
        EXPECT_EQ(recorded.keys[2].poll, 14);
        EXPECT_EQ(recorded.keys[2].key, "y");
        EXPECT_EQ(recorded.keys[3].poll, 16);
        ASSERT_TRUE(recorded.end);
        EXPECT_EQ(recorded.end->polls, 16);
    }
    resetPlatform();
}

namespace {

// A headless host that, once, at a poll of its choosing ends the game to play the replay
// again from its start, as a seek back does; the tones and polls start afresh with it.
class SeekingBackHost : public HeadlessHost {
public:
    using HeadlessHost::HeadlessHost;
    int64_t seekAtPoll = 0;
    bool seeked = false;
    std::string nextKey() override
    {
        if (!seeked && replayPolls() + 1 == seekAtPoll) {
            seeked = again = true;
            endProgram(0);
        }
        return HeadlessHost::nextKey();
    }
    bool replayAgain() override
    {
        const bool wanted = again;
        again = false;
        if (wanted) {
            tones.clear();
            polls = 0;
        }
        return wanted;
    }

private:
    bool again = false;
};

struct Ending {
    std::string state;
    std::vector<uint8_t> screen;
    std::vector<ToneRecord> tones;
    std::string settings;
    int status;
};

Ending watch(const std::string& replayFile, int64_t seekAtPoll)
{
    const Replay replay = loadReplay(replayFile).replay;
    TempDir folder;
    SessionPlan plan;
    plan.replay = replay;
    plan.replayFolder = folder.path;
    plan.dataFolder = std::filesystem::path(builtTitlePicture()).parent_path().string();
    SeekingBackHost host(replay.start.timeOfDay);
    host.echoText = false;
    host.seekAtPoll = seekAtPoll;
    resetPlatform();
    resetGameState();
    setHost(&host);
    const SessionResult result = runSession(host, plan);
    EXPECT_EQ(host.seeked, seekAtPoll > 0);
    std::ifstream settings(folder.file("KESSMAR2.DAT"), std::ios::binary);
    Ending ending{stateJson(host.virtualTime), screenPixels(), host.tones,
                  std::string(std::istreambuf_iterator<char>(settings), {}), result.status};
    setHost(nullptr);
    return ending;
}

}  // namespace

// A calibration (which saves the settings file) and then a game: played again from the
// start after the calibration, and after a shot, it ends with the same state, screen,
// tones and settings file as when it plays through.
TEST(Watching, PlayedAgainFromItsStartAReplayIsTheSameGame)
{
    const std::string replay = std::string(KESS_SOURCE_DIR) + "/tests/scenarios/calibration-then-game/replay.kess2";
    const Replay parsed = loadReplay(replay).replay;
    ASSERT_TRUE(parsed.end);
    const Ending through = watch(replay, 0);
    for (int64_t at : {int64_t(2), parsed.keys[parsed.keys.size() / 2].poll, parsed.end->polls - 1}) {
        SCOPED_TRACE("seek back at poll " + std::to_string(at));
        const Ending again = watch(replay, at);
        EXPECT_EQ(again.status, through.status);
        EXPECT_EQ(again.state, through.state);
        EXPECT_TRUE(again.screen == through.screen);
        EXPECT_EQ(again.settings, through.settings);
        ASSERT_EQ(again.tones.size(), through.tones.size());
        for (size_t i = 0; i < again.tones.size(); ++i) {
            EXPECT_EQ(again.tones[i].start, through.tones[i].start) << i;
            EXPECT_EQ(again.tones[i].frequency, through.tones[i].frequency) << i;
        }
    }
}

TEST(Watching, TheViewersPlaceSeekingAndIdleStretches)
{
    const Replay replay = replayOf(std::string(header) + "3 Enter\n5000 x\nend 6000 75.5 stopped\n");
    resetPlatform();
    startPlayback(replay);
    ReplayViewer viewer;
    viewer.start(replay, "game.kess2");
    EXPECT_EQ(viewer.status(0), "game.kess2 0:00 / 1:15");
    EXPECT_EQ(viewer.status(62.9), "game.kess2 1:02 / 1:15");

    // Seeks: on from where a seek was going, never past either end; back needs the start.
    EXPECT_FALSE(viewer.seek(10, 30));
    EXPECT_EQ(viewer.status(30), "game.kess2 0:40 / 1:15, seeking");
    EXPECT_FALSE(viewer.seek(10, 31));
    EXPECT_EQ(viewer.status(31), "game.kess2 0:50 / 1:15, seeking");
    EXPECT_FALSE(viewer.wantsFrames());
    EXPECT_EQ(viewer.clockSpeed(31, false, true), ReplayViewer::fullSpeed);
    EXPECT_EQ(viewer.clockSpeed(50, false, true), 1);   // there: real time again
    EXPECT_TRUE(viewer.wantsFrames());
    EXPECT_TRUE(viewer.seek(-10, 50));
    EXPECT_EQ(viewer.status(50), "game.kess2 0:40 / 1:15, seeking");
    EXPECT_FALSE(viewer.seek(100, 0));
    EXPECT_EQ(viewer.status(0), "game.kess2 1:15 / 1:15, seeking");
    EXPECT_TRUE(viewer.seek(-1000, 80));
    EXPECT_EQ(viewer.status(0), "game.kess2 0:00 / 1:15, seeking");
    EXPECT_EQ(viewer.clockSpeed(0, false, false), 1);

    // Idle: 3 s without a change of the screen, then full speed until the next change.
    viewer.frameShown(10);
    EXPECT_EQ(viewer.clockSpeed(12.9, false, false), 1);
    EXPECT_EQ(viewer.clockSpeed(12.9, true, false), fastReplaySpeed);
    EXPECT_EQ(viewer.clockSpeed(13.1, false, false), ReplayViewer::fullSpeed);
    EXPECT_EQ(viewer.clockSpeed(20, false, false), ReplayViewer::fullSpeed);
    EXPECT_EQ(viewer.clockSpeed(20.01, false, true), 1);
    viewer.frameShown(20.02);
    viewer.toggleRealLength();
    EXPECT_EQ(viewer.clockSpeed(40, false, false), 1);
    EXPECT_EQ(viewer.status(40), "game.kess2 0:40 / 1:15, idle at real length");

    viewer.togglePause();
    EXPECT_TRUE(viewer.isPaused());
    EXPECT_EQ(viewer.status(40), "game.kess2 0:40 / 1:15, paused, idle at real length");
    // A seek while paused runs, then the replay stands still again where it went.
    viewer.seek(10, 40);
    EXPECT_FALSE(viewer.isPaused());
    EXPECT_EQ(viewer.clockSpeed(50, false, false), 1);
    EXPECT_TRUE(viewer.isPaused());

    // Once the replay has played, the viewer is out of the way.
    for (int i = 0; i < 6000; ++i)
        replayPoll("");
    EXPECT_FALSE(viewer.watching());
    EXPECT_EQ(viewer.clockSpeed(100, true, false), 1);
    EXPECT_FALSE(viewer.seek(-10, 100));
    resetPlatform();

    EXPECT_EQ(clockText(3599.99), "59:59");
    EXPECT_EQ(clockText(3600), "1:00:00");
    EXPECT_EQ(clockText(-1), "0:00");
}

// A Right that seeks past the end stops there; the viewer's keys in the moment after the
// end (and the repeats of one held down since) reach neither the game nor a recording;
// any other key, or a viewer key later, is the player's, and the recording then begins
// with the replay's keys.
TEST(Watching, TheViewersKeysJustAfterTheEndAreSwallowed)
{
    const Replay replay = replayOf(std::string(header) + "3 Enter\n10 x\nend 12 0.132 stopped\n");
    TempDir dir;
    resetPlatform();
    startPlayback(replay);
    recordWhenPlayerTakesOver([&] { return dir.file("taken.kess2"); }, replay.start);
    ReplayViewer viewer;
    viewer.start(replay, "r.kess2");
    EXPECT_FALSE(viewer.seek(ReplayViewer::seekSeconds, 0.1));
    EXPECT_EQ(viewer.status(0.1), "r.kess2 0:00 / 0:00, seeking");
    EXPECT_EQ(viewer.clockSpeed(0.131, false, false), ReplayViewer::fullSpeed);
    EXPECT_TRUE(viewer.takesKey(ReplayViewer::ForwardKey, false, 0.1));   // held from here
    EXPECT_TRUE(viewer.takesKey(ReplayViewer::FastKey, false, 0.1));
    viewer.keyReleased(ReplayViewer::FastKey);
    pollThrough(replay, "", {});
    EXPECT_FALSE(viewer.watching());
    EXPECT_EQ(viewer.clockSpeed(0.14, false, false), 1);   // the end is seen here
    EXPECT_FALSE(viewer.seeking());

    const double end = 0.14, soon = end + ReplayViewer::afterEndSeconds - 0.01,
                 later = end + ReplayViewer::afterEndSeconds + 0.01;
    struct Case {
        ReplayViewer::Key key;
        bool repeat;
        double at;
        bool swallowed;
    } cases[] = {
        {ReplayViewer::ForwardKey, false, end, true},
        {ReplayViewer::PauseKey, false, soon, true},
        {ReplayViewer::BackKey, true, soon, true},
        {ReplayViewer::RealLengthKey, false, soon, true},
        {ReplayViewer::FastKey, false, soon, true},
        {ReplayViewer::ForwardKey, true, later, true},   // held down since the replay played
        {ReplayViewer::FastKey, true, later, false},     // released, then pressed after the moment
        {ReplayViewer::PauseKey, false, later, false},
        {ReplayViewer::ForwardKey, false, later, false},  // pressed afresh
        {ReplayViewer::ForwardKey, true, later, false},   // and held: the game's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + (c.repeat ? " repeat" : "") + " at " + std::to_string(c.at));
        EXPECT_EQ(viewer.takesKey(c.key, c.repeat, c.at), c.swallowed);
        if (c.key == ReplayViewer::FastKey)
            viewer.keyReleased(c.key);
    }
    // What the host does with a key the viewer swallowed: nothing reaches the game, no
    // recording begins; the first key of the player's takes over.
    EXPECT_EQ(replayPoll(""), "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("taken.kess2")));
    EXPECT_EQ(replayPoll("y"), "y");
    std::string error;
    EXPECT_TRUE(finishRecording(1, true, error)) << error;
    const Replay recorded = replayOf(dir.read("taken.kess2"));
    ASSERT_EQ(recorded.keys.size(), 3u);
    EXPECT_EQ(recorded.keys[0].key, "\r");
    EXPECT_EQ(recorded.keys[1].key, "x");
    EXPECT_EQ(recorded.keys[2].poll, 14);
    EXPECT_EQ(recorded.keys[2].key, "y");
    resetPlatform();
}
