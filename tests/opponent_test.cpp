// The computer opponent: trial flights that leave no trace and foretell the real flight,
// the keys it types, the same moves for the same game, and a game without it unchanged.
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hosts/common/png_file.h"
#include "hosts/headless/state_dump.h"
#include "opponent/aim.h"
#include "opponent/opponent.h"
#include "opponent/stop.h"
#include "platform/clock.h"
#include "platform/key_source.h"
#include "platform/keyboard.h"
#include "platform/platform_state.h"
#include "platform/random.h"
#include "platform/replay.h"
#include "platform/sound.h"
#include "platform/trial.h"
#include "tests/test_support.h"
#include "turn/bearing_indicator.h"
#include "turn/field_editor.h"
#include "turn/turn_loop.h"

namespace {

constexpr double fieldTime = 8 * 3600.0 + 1234.5;

// Everything a flight could leave behind: state and tables, display memory, the clock,
// the polls, the tones, the text cursor and the random numbers.
struct Trace {
    std::string state;
    std::vector<uint8_t> display;
    double clock = 0;
    int polls = 0;
    size_t tones = 0;
    TextCursor cursor{};
    uint32_t seed = 0;
};

Trace traceOf(const HeadlessHost& host)
{
    Trace t;
    t.state = stateJson(0);
    t.display.assign(&vga.plane[0][0], &vga.plane[0][0] + sizeof vga.plane);
    t.display.insert(t.display.end(), &vga.dac[0][0], &vga.dac[0][0] + sizeof vga.dac);
    for (int edge : {vga.changed.left, vga.changed.top, vga.changed.right, vga.changed.bottom})
        t.display.push_back(uint8_t(edge));
    t.clock = host.virtualTime;
    t.polls = host.polls;
    t.tones = host.tones.size();
    t.cursor = textCursor();
    t.seed = randomSeed();
    return t;
}

void expectSame(const Trace& a, const Trace& b)
{
    EXPECT_EQ(a.state, b.state);
    EXPECT_TRUE(a.display == b.display) << "the display memory changed";
    EXPECT_EQ(a.clock, b.clock);
    EXPECT_EQ(a.polls, b.polls);
    EXPECT_EQ(a.tones, b.tones);
    EXPECT_EQ(a.cursor.row, b.cursor.row);
    EXPECT_EQ(a.cursor.column, b.cursor.column);
    EXPECT_EQ(a.cursor.colour, b.cursor.colour);
    EXPECT_EQ(a.seed, b.seed);
}

// The shot from the ship on turn straight at a point, at a share of the top velocity.
Shot shotAt(double x, double y, double share)
{
    const bool red = game.turn == "R";
    const double dx = x - (red ? game.redX : game.greenX), dy = y - (red ? game.redY : game.greenY);
    const double degrees = std::atan2(-dy, red ? dx : -dx) * 180 / M_PI;
    return {int(std::lround(degrees * 10)), int(maxShotVelocity(game.turn) * share)};
}

enum class Aim { OtherShip, Planet, Away, CutShort };

struct TrialCase {
    const char* what;
    Aim aim;
    bool bearingShown;
};

class Opponent : public GameTest {
protected:
    TempDir dir;
};

}  // namespace

// A trial flight changes nothing anywhere, whatever the shot meets, and the real flight
// of the same shot then does just what the trial showed, poll for poll.
TEST_F(Opponent, TrialFlightsLeaveNoTraceAndForetellTheRealFlight)
{
    const TrialCase cases[] = {
        {"a hit on the other ship", Aim::OtherShip, false},
        {"a planet", Aim::Planet, false},
        {"a planet, bearing indicator shown", Aim::Planet, true},
        {"out of the field", Aim::Away, false},
        {"a trial cut short", Aim::CutShort, false},
    };
    for (const TrialCase& c : cases) {
        SCOPED_TRACE(c.what);
        bool done = false, inRealFlight = false;
        playInProcess(fieldTime, dir.path, [&](const std::string& key) -> std::string {
            if (inRealFlight)
                return trialKey();   // the key a trial's polls give
            if (done)
                endProgram(0);
            done = true;
            if (c.bearingShown)
                drawBearingIndicator();
            Shot shot;
            if (c.aim == Aim::OtherShip) {
                AimSearch search = searchShot();
                EXPECT_TRUE(search.bestResult.hit) << "this field has a hit for the computer to find";
                shot = search.best;
            } else if (c.aim == Aim::Planet) {
                shot = shotAt(planetTable[1].centreX, planetTable[1].centreY, 0.5);
            } else {
                shot = shotAt(game.turn == "R" ? -400 : 1040, game.turn == "R" ? game.redY : game.greenY, 1);
            }
            const int limit = c.aim == Aim::CutShort ? 20 : 0;

            const Trace before = traceOf(headless);
            const ShotResult trial = tryShot(shot, limit);
            expectSame(before, traceOf(headless));
            EXPECT_EQ(inTrial(), false);
            EXPECT_EQ(trial.cut, c.aim == Aim::CutShort);
            EXPECT_EQ(trial.hit, c.aim == Aim::OtherShip);
            EXPECT_FALSE(trial.selfHit);

            if (c.aim != Aim::CutShort) {
                const std::string side = game.turn;
                (side == "R" ? game.redAngle : game.greenAngle) = typedValue(angleText(shot));
                (side == "R" ? game.redVelocity : game.greenVelocity) = typedValue(velocityText(shot));
                const int hits = game.redHits + game.greenHits;
                inRealFlight = true;
                fire();
                inRealFlight = false;
                EXPECT_EQ(headless.polls - before.polls, trial.polls);
                // The launch sound starts at once: the trial left no tone queued behind it.
                EXPECT_GT(headless.tones.size(), before.tones);
                if (headless.tones.size() > before.tones) {
                    EXPECT_EQ(headless.tones[before.tones].start, before.clock);
                }
                EXPECT_EQ(game.redHits + game.greenHits - hits, trial.hit ? 1 : 0);
                EXPECT_EQ(game.roundOver, trial.hit ? 1 : 0);
            }
            return key;
        }, "Enter", &headless);
        EXPECT_TRUE(done);
    }
}

// During a trial nothing reaches the host: a poll gives the trial's key and takes no
// time, a tone is not played, a wait only moves the clock, which the snapshot puts back.
TEST_F(Opponent, TrialRunsReachNoHostAndDoNotNest)
{
    keys("a b");
    const double clock = headless.virtualTime;
    const MachineSnapshot before = takeMachineSnapshot();
    beginTrial({});
    EXPECT_EQ(pollKey(), trialKey());
    sound(440, 18.2);
    waitSeconds(2);
    EXPECT_EQ(headless.virtualTime, clock + 2);
    EXPECT_THROW(beginTrial({}), std::logic_error);
    endTrial();
    putBackMachineSnapshot(before);
    EXPECT_FALSE(inTrial());
    EXPECT_EQ(headless.virtualTime, clock);
    EXPECT_EQ(headless.polls, 0);
    EXPECT_TRUE(headless.tones.empty());
    EXPECT_EQ(replayPolls(), 0);
    EXPECT_EQ(pollKey(), "a");
}

TEST_F(Opponent, KeySourceSeesTheHostsKeyAndResetRemovesIt)
{
    keys("a b");
    std::vector<std::string> seen;
    setKeySource([&](const std::string& key) {
        seen.push_back(key);
        return key == "a" ? std::string("x") : key;
    });
    EXPECT_EQ(pollKey(), "x");
    EXPECT_EQ(pollKey(), "b");
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
    resetPlatform();
    keys("a");
    EXPECT_EQ(pollKey(), "a");
}

// The computer types A, the digits, Enter, V, the digits, Enter and Space a key at a
// time at a person's uneven pace, after a pause to think, the editor takes them, and what
// stands afterwards is what it typed, as short as it goes and within the ranges of its
// side; also with the beginner's spoilt aim.
TEST_F(Opponent, TypesItsMovesThroughTheEditorWithinRange)
{
    double pauses[2] = {0, 0};   // the sum of pauses before easy and hard shots
    int counts[2] = {0, 0};
    for (int level : {1, 5}) {
        SCOPED_TRACE("level " + std::to_string(level));
        startOpponent(OpponentSides::Both, level);
        int poll = 0, lastKeyPoll = -100, turnPoll = 0, shots = 0;
        std::string keysOfShot, turn;
        std::set<int> gaps;
        bool sides[2] = {false, false};
        playInProcess(fieldTime + level, dir.path, [&](const std::string& key) -> std::string {
            ++poll;
            if (turn.empty())
                turn = game.turn;
            if (game.turn != turn) {
                // The shot of `turn` has flown.
                const OpponentShot& shot = opponentShots().back();
                EXPECT_EQ(shot.side, turn);
                const bool red = turn == "R";
                sides[red ? 0 : 1] = true;
                const float angle = red ? game.redAngle : game.greenAngle;
                const float velocity = red ? game.redVelocity : game.greenVelocity;
                EXPECT_EQ(angle, typedValue(shot.angle));
                EXPECT_EQ(velocity, typedValue(shot.velocity));
                EXPECT_TRUE(angle > -1000 && angle < 1000) << angle;
                EXPECT_TRUE(velocity >= 0 && (red ? velocity <= 50 : velocity < 100)) << velocity;
                for (const std::string& text : {shot.angle, shot.velocity}) {
                    EXPECT_NE(text.substr(0, 2), "0.") << text;
                    EXPECT_NE(text.substr(0, 3), "-0.") << text;
                    EXPECT_FALSE(text.size() > 2 && text.substr(text.size() - 2) == ".0") << text;
                }
                // Del clears what is left of the old text; the rest is the value as typed.
                std::string typed;
                for (char c : keysOfShot)
                    if (c != 0 && c != char(Key::Del))
                        typed += c;
                const std::string a = "A" + shot.angle + "\r", v = "V" + shot.velocity + "\r";
                EXPECT_TRUE(typed == a + v + " " || typed == a + " " || typed == v + " ") << typed;
                if (shots == 0) {
                    EXPECT_EQ(typed, a + v + " ") << "both values start at 0";
                }
                keysOfShot.clear();
                turn = game.turn;
                turnPoll = poll;
                if (++shots == 6)
                    endProgram(0);
            }
            const std::string out = opponentKey(key);
            const bool stop = out == Key::Enter && !keysOfShot.empty() && keysOfShot.back() == ' ';
            if (out == extendedKey(Key::F2))
                turnPoll = poll;
            if (!out.empty() && out != trialKey() && out != extendedKey(Key::F2) && !stop) {
                if (keysOfShot.empty()) {
                    EXPECT_GE(poll - turnPoll, 36) << "a pause to think before the first key";
                    // Easy: a hit found in a tenth of the search's work; hard: half of it or more.
                    const long work = opponentShots().back().trialSteps;
                    if (work < 2400 || work >= 12000) {
                        pauses[work >= 12000] += poll - turnPoll;
                        ++counts[work >= 12000];
                    }
                } else {
                    EXPECT_GE(poll - lastKeyPoll, 4) << "no faster than a quick typist";
                    gaps.insert(poll - lastKeyPoll);
                }
                lastKeyPoll = poll;
                keysOfShot += out;
            }
            return out;
        });
        stopOpponent();
        EXPECT_EQ(shots, 6);
        EXPECT_TRUE(sides[0] && sides[1]) << "both sides fired";
        EXPECT_GE(gaps.size(), 10u) << "a person's typing varies";
    }
    ASSERT_TRUE(counts[0] > 0 && counts[1] > 0) << "easy and hard shots in these games";
    EXPECT_GT(pauses[1] / counts[1], 1.5 * pauses[0] / counts[0]) << "a hard shot takes longer to think";
}

namespace {

HeadlessOptions opponentRun(const TempDir& dir, const std::string& keys, OpponentSides sides, int level = 3)
{
    HeadlessOptions options;
    options.dir = dir.path;
    options.dataDir = KESS_DATA_DIR;
    options.timeOfDay = fieldTime;
    options.keys = keys;
    options.idle = 0;
    options.opponent = sides;
    options.opponentLevel = level;
    return options;
}

}  // namespace

// The computer types a value as short as it goes, and the field editor reads from it the
// value it aimed, in tenths: the same as from the long form with a point and a tenth.
TEST_F(Opponent, TypesTheShortestTextOfTheValueItAimed)
{
    const struct {
        int tenths;
        const char* text;
    } cases[] = {{455, "45.5"}, {450, "45"}, {5, ".5"}, {-5, "-.5"}, {0, "0"}, {-10, "-1"},
                 {1800, "180"}, {-1799, "-179.9"}, {999, "99.9"}, {500, "50"}, {101, "10.1"}};
    for (const auto& c : cases) {
        EXPECT_EQ(angleText({c.tenths, 0}), c.text);
        EXPECT_EQ(velocityText({0, c.tenths}), c.text);
    }
    for (int tenths = -1799; tenths <= 1800; ++tenths) {
        const std::string text = angleText({tenths, 0});
        const std::string longForm = (tenths < 0 ? "-" : "") + std::to_string(std::abs(tenths) / 10) + "." +
                                     std::to_string(std::abs(tenths) % 10);
        ASSERT_EQ(typedValue(text), readLeadingNumber(longForm)) << text;
        ASSERT_LE(text.size(), longForm.size());
    }

    // The editor itself takes the point without a zero before it, also after a minus.
    runHeadless(opponentRun(dir, "Enter wait:1 a '-.5' Enter v '.5' Enter wait:1", OpponentSides::None));
    const bool red = game.turn == "R";
    EXPECT_EQ(red ? game.redAngle : game.greenAngle, -0.5f);
    EXPECT_EQ(red ? game.redVelocity : game.greenVelocity, 0.5f);
}

// The same game gives the same moves: two demos of the same field end alike.
TEST_F(Opponent, TheSameGameGivesTheSameMoves)
{
    for (int level : {1, 3, 5}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::string states[2];
        std::vector<uint8_t> screens[2];
        std::vector<ToneRecord> tones[2];
        for (int run = 0; run < 2; ++run) {
            HeadlessOptions options = opponentRun(dir, "Enter wait:40", OpponentSides::Both, level);
            options.stateFile = dir.file("state.json");
            HeadlessResult result = runHeadless(options);
            states[run] = dir.read("state.json");
            screens[run] = screenPixels();
            tones[run] = result.tones;
        }
        EXPECT_EQ(states[0], states[1]);
        EXPECT_TRUE(screens[0] == screens[1]);
        ASSERT_EQ(tones[0].size(), tones[1].size());
        for (size_t i = 0; i < tones[0].size(); ++i)
            EXPECT_EQ(tones[0][i].start, tones[1][i].start);
        EXPECT_NE(game.redVelocity, 0) << "red has fired";
        EXPECT_NE(game.greenVelocity, 0) << "green has fired";
    }
}

// Where the computer has nothing to do (the menu, the help page, the field before its
// first key, the exit question a person opened) the screens and tones are those of a
// game without it.
TEST_F(Opponent, ScreensWithoutItsKeysAreThoseOfTheGameAlone)
{
    for (const char* keys : {"wait:1", "F1 wait:1", "Enter wait:0.4", "Enter F1 wait:3", "Enter Esc wait:3"}) {
        SCOPED_TRACE(keys);
        HeadlessResult alone = runHeadless(opponentRun(dir, keys, OpponentSides::None));
        const std::vector<uint8_t> aloneScreen = screenPixels();
        HeadlessResult with = runHeadless(opponentRun(dir, keys, OpponentSides::Both));
        EXPECT_TRUE(screenPixels() == aloneScreen);
        EXPECT_EQ(with.tones.size(), alone.tones.size());
        EXPECT_EQ(with.polls, alone.polls);
    }
}

// Tab hands the side on turn to a person: the computer leaves it alone until Tab
// gives it back.
TEST_F(Opponent, TabHandsTheSideOnTurnOverAndBack)
{
    runHeadless(opponentRun(dir, "Enter Tab wait:20", OpponentSides::Both));
    EXPECT_EQ(game.redVelocity + game.greenVelocity, 0) << "nobody fired";
    EXPECT_EQ(game.redAngle + game.greenAngle, 0);

    runHeadless(opponentRun(dir, "Enter Tab wait:2 Tab wait:20", OpponentSides::Both));
    EXPECT_NE(game.redVelocity + game.greenVelocity, 0) << "the computer fired";
}

// What the hosts show beside the screen follows the hand-overs.
TEST_F(Opponent, SaysWhichSidesItPlays)
{
    EXPECT_EQ(opponentSummary(), "");
    startOpponent(OpponentSides::Both, 3);
    EXPECT_EQ(opponentSummary(), "the computer plays both sides (level 3)");
    game.turn = "R";
    EXPECT_EQ(opponentKey("\t"), "");
    EXPECT_EQ(opponentSides(), OpponentSides::Green);
    EXPECT_EQ(opponentSummary(), "the computer plays green (level 3)");
    game.turn = "G";
    opponentKey("\t");
    EXPECT_EQ(opponentSummary(), "");
    startOpponent(OpponentSides::Red, 5);
    EXPECT_EQ(opponentSummary(), "the computer plays red (level 5)");
    stopOpponent();
    EXPECT_EQ(opponentSummary(), "");
}

// A person's keys go first: after the exit question, answered N, the computer plays on.
TEST_F(Opponent, PlaysOnAfterAPersonsExitQuestion)
{
    runHeadless(opponentRun(dir, "Enter Esc wait:8 n wait:20", OpponentSides::Both));
    EXPECT_NE(game.redVelocity, 0) << "red fired";
    EXPECT_NE(game.greenVelocity, 0) << "green fired";
}

// A demo of the computer playing itself, recorded, plays back without the computer to
// the same end: the replay holds its keys like a player's.
TEST_F(Opponent, ARecordedDemoPlaysBackWithoutTheComputer)
{
    TempDir playDir;
    HeadlessOptions record = opponentRun(dir, "Enter wait:40", OpponentSides::Both, 4);
    record.recordFile = dir.file("demo.kess2");
    record.stateFile = dir.file("recorded.json");
    const HeadlessResult recorded = runHeadless(record);
    ASSERT_EQ(recorded.error, "");
    const std::vector<uint8_t> recordedScreen = screenPixels();
    EXPECT_NE(game.redVelocity, 0) << "red fired";
    EXPECT_NE(game.greenVelocity, 0) << "green fired";

    ReplayParse replay = loadReplay(record.recordFile);
    ASSERT_EQ(replay.error, "");
    int spaces = 0;
    for (const ReplayKey& key : replay.replay.keys)
        spaces += key.key == " ";
    EXPECT_GE(spaces, 2) << "the computer's shots are in the replay";

    HeadlessOptions play;
    play.dir = playDir.path;
    play.dataDir = KESS_DATA_DIR;
    play.replay = replay.replay;
    play.stateFile = playDir.file("played.json");
    const HeadlessResult played = runHeadless(play);
    EXPECT_EQ(played.error, "");
    EXPECT_TRUE(played.warnings.empty()) << played.warnings[0];
    EXPECT_EQ(playDir.read("played.json"), dir.read("recorded.json"));
    EXPECT_TRUE(screenPixels() == recordedScreen);
    EXPECT_EQ(played.tones.size(), recorded.tones.size());
}

namespace {

// The longest the computer waits after its missile has left the field before Enter:
// a beginner's wait, and the half seconds it adds where the explosion would show.
constexpr int longestStopWait = 237 + 4 * 46;

// The screen above the status row, where the ways a flight ends must not differ.
std::vector<uint8_t> screenAboveStatusRow()
{
    std::vector<uint8_t> pixels = screenPixels();
    pixels.resize(size_t(screenWidth) * 464);
    return pixels;
}

// Fields where red begins, and shots of red's on them.
constexpr double stopField = 8 * 3600.0 + 97.31;
constexpr double retryField = 8 * 3600.0 + 2 * 97.31;
constexpr double cornerField = 8 * 3600.0 + 13 * 97.31;

// The last step in the field before the stretch out of it that holds `poll`; -1 if the
// missile is in the field there.
int leftFieldBefore(const ShotResult& flight, int poll)
{
    for (const auto& [first, last] : flight.away)
        if (first <= poll && poll <= last)
            return first - 1;
    return -1;
}

struct StopCase {
    const char* what;
    double timeOfDay;
    Shot shot;
    bool comesBack;     // leaves the field for long and comes back to hit the other ship
    bool firstShows;    // Enter at the first poll looked at would leave a mark on the screen
    bool returnsLost = false;   // away for long, back over a corner of the field, then lost all the same
};

}  // namespace

// Where the computer stops its missile: soon after it has left the field, in a flight that
// hits nothing to its end, on a poll where the Enter's explosion draws nothing; so a
// missile that is away for long and comes back over a corner to be lost all the same is
// stopped on its first absence, and one that comes back to hit never is.
TEST_F(Opponent, StopsAMissileGoneForGoodAndNoneThatComesBack)
{
    constexpr int wait = 237;   // a beginner's longest
    const StopCase cases[] = {
        {"out to the left", stopField, {-1800, 200}, false, false},
        {"out at the bottom", stopField, {-900, 200}, false, false},
        {"out over the score rows", stopField, {1500, 200}, false, false},
        {"near the screen a while after it left", retryField, {500, 150}, false, true},
        {"twelve seconds away, then a hit", stopField, {-650, 100}, true, false},
        {"150 seconds away, back over a corner, lost", cornerField, {-1500, 180}, false, false, true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The flight alone, stopped where the computer would, and stopped at the first
        // poll it looks at.
        std::vector<uint8_t> screens[3], atEnter[3];
        int enterAt[3] = {0, 0, 0};
        for (int run = 0; run < (c.firstShows ? 3 : 2); ++run) {
            bool done = false, inFlight = false;
            int flightPolls = 0;
            playInProcess(c.timeOfDay, dir.path, [&](const std::string& key) -> std::string {
                if (inFlight) {
                    if (++flightPolls != enterAt[run])
                        return trialKey();
                    atEnter[run] = screenAboveStatusRow();
                    return std::string(Key::Enter);
                }
                if (done)
                    endProgram(0);
                done = true;
                EXPECT_EQ(game.turn, "R");
                const ShotResult whole = tryShot(c.shot);
                if (run == 0) {
                    // What the case rests on.
                    EXPECT_EQ(whole.hit, c.comesBack);
                    if (c.comesBack || c.returnsLost) {
                        EXPECT_GT(whole.longestAway, longestStopWait + 91);
                    } else {
                        EXPECT_GT(whole.polls - whole.lastSeen, longestStopWait + 91);
                    }
                    if (c.returnsLost) {
                        EXPECT_FALSE(whole.selfHit);
                        EXPECT_LT(whole.lastSeen + 1, whole.polls) << "lost after all";
                    }
                    StopSearch search = startStopSearch(c.shot, wait);
                    int tries = 1;
                    while (!continueStopSearch(search))
                        ++tries;
                    EXPECT_LE(tries, 6);
                    // Where it first leaves the field for longer than the wait.
                    int leftAt = -1;
                    for (const auto& [first, last] : whole.away)
                        if (last - first + 1 >= wait && leftAt < 0)
                            leftAt = first - 1;
                    enterAt[1] = search.at;
                    enterAt[2] = leftAt + wait;
                    if (c.comesBack) {
                        EXPECT_EQ(search.at, 0) << "a missile that comes back to hit is not stopped";
                    } else {
                        EXPECT_EQ(leftFieldBefore(whole, search.at), leftAt) << "never while in the field";
                        EXPECT_LE(search.at, leftAt + longestStopWait);
                        EXPECT_EQ(search.at > leftAt + wait, c.firstShows);
                        EXPECT_EQ(search.at < whole.lastSeen, c.returnsLost);
                    }
                }
                game.redAngle = typedValue(angleText(c.shot));
                game.redVelocity = typedValue(velocityText(c.shot));
                const int hits = game.redHits, polls = headless.polls;
                inFlight = true;
                fire();
                inFlight = false;
                EXPECT_EQ(game.redHits - hits, c.comesBack ? 1 : 0);
                EXPECT_EQ(headless.polls - polls, enterAt[run] > 0 ? enterAt[run] : whole.polls);
                screens[run] = screenAboveStatusRow();
                return key;
            }, "Enter", &headless);
            EXPECT_TRUE(done);
        }
        if (enterAt[1] > 0) {
            EXPECT_TRUE(screens[1] == atEnter[1]) << "the stop draws nothing";
        }
        // Only the way back into the field, which the stop spares, is missing.
        EXPECT_EQ(screens[0] == screens[1], !c.returnsLost) << "the stop leaves the screen as the flight alone";
        if (c.firstShows) {
            EXPECT_FALSE(screens[0] == screens[2]) << "Enter at the first poll looked at leaves a mark";
        }
    }
}

// In the computer's own games every Enter it presses in a flight that would hit nothing
// comes while the missile is out of the field, within a beginner's wait of its leaving,
// and a missile gone for good for longer than that is always stopped.
TEST_F(Opponent, StopsItsLostMissilesInItsOwnGames)
{
    int stops = 0;
    for (int level : {1, 3}) {
        SCOPED_TRACE("level " + std::to_string(level));
        startOpponent(OpponentSides::Both, level);
        std::string turn;
        ShotResult whole;
        bool inFlight = false;
        int flightPolls = 0, enterAt = 0, shots = 0;
        playInProcess(fieldTime + 2 * level, dir.path, [&](const std::string& key) -> std::string {
            if (turn.empty())
                turn = game.turn;
            if (game.turn != turn) {
                // `turn`'s flight is over.
                if (enterAt > 0) {
                    ++stops;
                    EXPECT_FALSE(whole.hit || whole.selfHit) << "never while it could hit something";
                    EXPECT_LT(whole.lastSeen + 1, whole.polls) << "never while it could hit something";
                    const int leftAt = leftFieldBefore(whole, enterAt);
                    EXPECT_GE(leftAt, 0) << "never while in the field";
                    EXPECT_LE(enterAt, leftAt + longestStopWait);
                } else {
                    EXPECT_LE(whole.polls - whole.lastSeen, longestStopWait + 1) << "a lost missile was left flying";
                }
                turn = game.turn;
                inFlight = false;
                enterAt = 0;
                if (++shots == 14)
                    endProgram(0);
            }
            if (inFlight)
                ++flightPolls;
            const std::string out = opponentKey(key);
            if (out == " " && game.roundOver == 0) {
                const bool red = game.turn == "R";
                const Shot shot{int(std::lround((red ? game.redAngle : game.greenAngle) * 10)),
                                int(std::lround((red ? game.redVelocity : game.greenVelocity) * 10))};
                whole = tryShot(shot);
                inFlight = true;
                flightPolls = 0;
            } else if (inFlight && out == Key::Enter) {
                EXPECT_EQ(enterAt, 0) << "one stop a flight";
                enterAt = flightPolls;
            }
            return out;
        });
        stopOpponent();
        EXPECT_EQ(shots, 14);
    }
    EXPECT_GE(stops, 2) << "these games have lost missiles to stop";
}
