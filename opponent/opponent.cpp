// The computer at the keyboard: on its side's turn it thinks (a search by trial flights,
// a few milliseconds of it at every poll so the window keeps its pace) for as long as the
// shot is hard, types A, the digits, Enter, V, the digits, Enter and Space with a person's
// uneven rhythm, stops its missile with Enter once it is gone for good, and presses a key
// when a message asks for one. Every pause is drawn from the game's state: the same game
// gives the same keys at the same polls.
#include "opponent/opponent.h"

#include <chrono>
#include <cmath>

#include "opponent/aim.h"
#include "opponent/stop.h"
#include "platform/key_source.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/trial.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"
#include "turn/angle_velocity_entry.h"

namespace {

constexpr double pollsPerSecond = 91;      // keyboard polls of the machine's pace
// Real time one poll's slice of thinking may take: the window sleeps most of an 11 ms
// slice anyway, and a person's key is read at the next poll.
constexpr double thinkingPerPoll = 0.004;
constexpr int pollsToAnswer = 91;          // a second on a "press any key" message
constexpr int pollsAfterPerson = 91;       // quiet after a person's key before going on
constexpr int pollsBeforeNewRound = 273;   // the demo's pause on a finished round
constexpr int longestFlight = 30000;
constexpr long searchWork = 24000;         // trial steps of a full search: the hardest shot

// A person's rhythm, in seconds: the pause to think before the first key (the least for
// an easy shot, and what a hard one adds), a first look at a new field, and the typical
// wait before each kind of key. Beginners think and type a little slower.
constexpr double leastThinking = 0.8;
constexpr double hardShotThinking = 2.7;
constexpr double newFieldLook = 0.7;
constexpr double beforeLetter = 0.45;      // A or V, opening a field
constexpr double beforeFirstDigit = 0.3;
constexpr double beforeDigit = 0.17;       // the digits, point and minus that follow
constexpr double beforeDel = 0.12;
constexpr double beforeEnter = 0.3;
constexpr double beforeFire = 0.6;         // a last look before Space
constexpr int fewestPollsBetweenKeys = 4;  // no person types faster than this
// The search is over by this poll, however little each poll's slice held: before the
// shortest pause to think can end (leastThinking at the least spread that pollsOfAbout
// draws, half of it), so the first key comes at the same poll on any machine.
constexpr int thinkingDonePolls = 30;
static_assert(thinkingDonePolls < leastThinking * 0.5 * pollsPerSecond, "thinking may end after the first key");
constexpr double slowerPerLevel = 0.08;    // below level 5
// Enter stops a missile this long after it has left the field for good (and beginners
// a little later), when it would not end by itself before.
constexpr double stopAfterGone = 1.0;
constexpr double stopLaterPerLevel = 0.25;
constexpr double stopSpread = 0.6;

// Aim error of levels 1 .. 4 (level 5 has none): angle in tenths of a degree, velocity
// as a share of the shot's velocity; both shrink with each miss in a round.
constexpr double angleError[5] = {260, 110, 40, 15, 0};
constexpr double velocityError[5] = {0.4, 0.18, 0.06, 0.025, 0};
constexpr double keptError = 0.4;         // what stays of the last shot's error
constexpr double learning = 0.6;          // fresh error shrinks by this per miss

enum class Phase { Idle, Thinking, Typing, Flying };

// What the computer remembers of its own last shots on a field.
struct Memory {
    uint64_t shipPlaces = 0;          // of the field it remembers (shipPlaces())
    int misses = 0;
    double angleError = 0, velocityError = 0;
};

// A key of the plan and the polls to wait after the one before.
struct PlannedKey {
    std::string key;
    int pollsBefore = 0;
};

struct Opponent {
    bool plays[2] = {false, false};   // red, green
    int level = defaultOpponentLevel;
    Phase phase = Phase::Idle;
    std::string side;                 // the side of the current turn's plan
    AimSearch search;
    uint64_t rhythm = 0;              // the turn's pauses are drawn from this
    bool newField = false;            // the side's first shot on this field
    double thinkingSeconds = 0;
    int thinkingPolls = 0, pausePolls = 0;
    std::vector<PlannedKey> keys;
    size_t keysTyped = 0;             // how many of keys are typed so far
    int pollsToKey = 0;
    StopSearch stop;                  // where Enter stops this turn's missile
    bool stopPending = false;
    int flightPolls = 0, expectedFlightPolls = 0;
    int quietPolls = 0;
    int roundOverPolls = 0;
    Memory memory[2];
    std::vector<OpponentShot> shots;
};

Opponent opponent;

int sideIndex(const std::string& side)
{
    return side == "G" ? 1 : 0;
}

bool computerPlays(const std::string& side)
{
    return (side == "R" || side == "G") && opponent.plays[sideIndex(side)];
}

// A small generator of its own, so the game's random numbers are never touched.
uint64_t nextRandom(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double normalRandom(uint64_t& state)
{
    const double u1 = (double(nextRandom(state) >> 11) + 1) / 9007199254740993.0;
    const double u2 = double(nextRandom(state) >> 11) / 9007199254740992.0;
    return std::sqrt(-2 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// The four ship coordinates, which tell one field from the next.
uint64_t shipPlaces()
{
    return uint64_t(uint16_t(game.redX)) | uint64_t(uint16_t(game.redY)) << 16 |
           uint64_t(uint16_t(game.greenX)) << 32 | uint64_t(uint16_t(game.greenY)) << 48;
}

// Levels below 5 spoil the shot the search found, less with every miss on the field,
// keeping part of the last error the way a person corrects a shot that went wide.
Shot spoiled(Shot shot)
{
    const int l = opponent.level;
    if (l >= 5)
        return shot;
    Memory& m = opponent.memory[sideIndex(opponent.side)];
    uint64_t state = opponent.search.seed ^ 0x5DEECE66Dull;
    const double scale = std::pow(learning, m.misses);
    m.angleError = keptError * m.angleError + angleError[l - 1] * scale * normalRandom(state);
    m.velocityError = keptError * m.velocityError + velocityError[l - 1] * scale * normalRandom(state);
    shot.angle += int(std::lround(m.angleError));
    shot.velocity = int(std::lround(shot.velocity * (1 + m.velocityError)));
    shot.velocity = std::clamp(shot.velocity, 1, maxShotVelocity(opponent.side));
    return shot;
}

// How much slower than its best the computer is at its level.
double slowness()
{
    return 1 + slowerPerLevel * (5 - opponent.level);
}

// A wait of about the given seconds, as a person's waits vary: mostly near it, now and
// then much longer or shorter, never shorter than a quick typist's.
int pollsOfAbout(double seconds)
{
    const double spread = std::exp(0.3 * normalRandom(opponent.rhythm));
    const double polls = seconds * slowness() * std::clamp(spread, 0.5, 2.0) * pollsPerSecond;
    return std::max(fewestPollsBetweenKeys, int(std::lround(polls)));
}

void planKey(const std::string& key, double seconds)
{
    opponent.keys.push_back({key, pollsOfAbout(seconds)});
}

// Opens the field, types over the old text, deletes what is left of it and accepts.
void typeValue(const std::string& letter, float current, const std::string& text, int width)
{
    if (typedValue(text) == current)
        return;
    planKey(letter, beforeLetter);
    for (size_t i = 0; i < text.size(); ++i)
        planKey(std::string(1, text[i]), i == 0 ? beforeFirstDigit : beforeDigit);
    const int leftOver = std::min(int(initialText(current).size()), width) - int(text.size());
    for (int i = 0; i < leftOver; ++i)
        planKey(extendedKey(Key::Del), beforeDel);
    planKey("\r", beforeEnter);
}

void planKeys(const Shot& shot)
{
    const bool red = opponent.side == "R";
    opponent.keys.clear();
    opponent.keysTyped = 0;
    typeValue("A", red ? game.redAngle : game.greenAngle, angleText(shot), 7);
    typeValue("V", red ? game.redVelocity : game.greenVelocity, velocityText(shot), 5);
    planKey(" ", beforeFire);
    // The pause to think went before the first key.
    opponent.pollsToKey = fewestPollsBetweenKeys;
}

// The pause before the first key: longer the more work the search had, longest when it
// found no hit at all, and a first look at a new field on top.
int thinkingPause()
{
    const AimSearch& search = opponent.search;
    const double hardness = search.bestResult.hit ? std::min(1.0, double(search.pollsUsed) / searchWork) : 1.0;
    double seconds = leastThinking + hardShotThinking * hardness;
    if (opponent.newField)
        seconds += newFieldLook;
    return pollsOfAbout(seconds);
}

void finishThinking()
{
    const Shot shot = spoiled(opponent.search.best);
    ShotResult expected = opponent.search.bestResult;
    if (shot.angle != opponent.search.best.angle || shot.velocity != opponent.search.best.velocity)
        expected = tryShot(shot, trialPollLimit);
    opponent.expectedFlightPolls = expected.polls;
    Memory& m = opponent.memory[sideIndex(opponent.side)];
    if (!expected.hit)
        ++m.misses;
    opponent.shots.push_back({opponent.side, angleText(shot), velocityText(shot),
                              opponent.thinkingSeconds, opponent.search.pollsUsed, expected.hit});
    opponent.pausePolls = thinkingPause();
    // A flight that ended in the field needs no stop; any other may leave it for good.
    const double afterGone = stopAfterGone + stopLaterPerLevel * (5 - opponent.level) +
                             stopSpread * double(nextRandom(opponent.rhythm) >> 11) / 9007199254740992.0;
    opponent.stop = startStopSearch(shot, int(std::lround(afterGone * pollsPerSecond)));
    opponent.stopPending = expected.cut || expected.lastSeen < expected.polls;
    planKeys(shot);
}

// The computer moves only when the screen asks the side on turn to: the playfield is
// there (not the help page a person may have opened) and the bottom row shows the turn
// message, not the exit question.
bool askedToMove()
{
    auto shipAt = [](int x, int y, int light, int dark) {
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                const int c = pixelAt(x + dx, y + dy);
                if (c == light || c == dark)
                    return true;
            }
        return false;
    };
    if (!shipAt(game.redX, game.redY, Colour::BrightRed, Colour::Red) ||
        !shipAt(game.greenX, game.greenY, Colour::BrightGreen, Colour::Green))
        return false;
    const int turnColour = game.turn == "R" ? Colour::Red : Colour::Green;
    bool turnMessage = false;
    for (int y = 464; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int c = pixelAt(x, y);
            if (c == Colour::White)
                return false;
            turnMessage = turnMessage || c == turnColour;
        }
    return turnMessage;
}

std::string onIdlePoll()
{
    if (!computerPlays(game.turn))
        return "";
    if (game.roundOver == 1) {
        // Only the demo starts the next round itself; a person does that with F2.
        if (opponent.plays[0] && opponent.plays[1] && ++opponent.roundOverPolls >= pollsBeforeNewRound) {
            opponent.roundOverPolls = 0;
            return extendedKey(Key::F2);
        }
        return "";
    }
    opponent.roundOverPolls = 0;
    if (!askedToMove())
        return "";
    opponent.side = game.turn;
    Memory& m = opponent.memory[sideIndex(opponent.side)];
    opponent.newField = m.shipPlaces != shipPlaces();
    if (opponent.newField)
        m = Memory{shipPlaces()};
    opponent.search = startAimSearch(m.misses);
    opponent.rhythm = opponent.search.seed ^ 0x2545F4914F6CDD1Dull;
    opponent.thinkingSeconds = 0;
    opponent.thinkingPolls = 0;
    opponent.pausePolls = 0;
    opponent.keys.clear();
    opponent.phase = Phase::Thinking;
    return "";
}

// The search flies its trials in the same order however it is cut: so it takes what fits
// into each poll's slice, and poll thinkingDonePolls finishes what is left. The keys come
// at the same polls on a fast machine or a slow one.
std::string onThinkingPoll()
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    ++opponent.thinkingPolls;
    if (opponent.keys.empty()) {
        const bool due = opponent.thinkingPolls >= thinkingDonePolls;
        bool done = opponent.search.done;
        while (!done && (due || std::chrono::duration<double>(Clock::now() - start).count() < thinkingPerPoll))
            done = continueAimSearch(opponent.search, 1);
        if (done)
            finishThinking();
    }
    opponent.thinkingSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!opponent.keys.empty()) {
        opponent.shots.back().thinkingSeconds = opponent.thinkingSeconds;
        if (opponent.thinkingPolls >= opponent.pausePolls)
            opponent.phase = Phase::Typing;
    }
    return "";
}

std::string onTypingPoll()
{
    if (game.turn != opponent.side || game.roundOver == 1) {
        opponent.phase = Phase::Idle;
        return "";
    }
    --opponent.pollsToKey;
    const bool fireNext = opponent.keysTyped + 1 == opponent.keys.size();
    if (fireNext && opponent.stopPending) {
        // One trial a poll, flown on the screen the shot will meet.
        const auto start = std::chrono::steady_clock::now();
        opponent.stopPending = !continueStopSearch(opponent.stop);
        opponent.expectedFlightPolls = opponent.stop.at ? opponent.stop.at : opponent.stop.flight.polls;
        opponent.shots.back().thinkingSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return "";
    }
    if (opponent.pollsToKey > 0)
        return "";
    const std::string key = opponent.keys[opponent.keysTyped++].key;
    if (opponent.keysTyped == opponent.keys.size()) {
        opponent.phase = Phase::Flying;
        opponent.flightPolls = 0;
    } else {
        opponent.pollsToKey = opponent.keys[opponent.keysTyped].pollsBefore;
    }
    return key;
}

// The flight polls once a step (flightPolls counts them), so the poll of the stop is the
// trial's. Once the flight should be over, a message may be waiting for a key; the key
// it presses then is one the flight drops, should the missile still fly.
std::string onFlyingPoll()
{
    if (game.turn != opponent.side) {
        opponent.phase = Phase::Idle;
        return "";
    }
    if (opponent.stop.at > 0 && opponent.flightPolls == opponent.stop.at && computerPlays(opponent.side))
        return Key::Enter;
    const int late = opponent.flightPolls - opponent.expectedFlightPolls;
    if (late > longestFlight + 10 * pollsToAnswer) {
        opponent.phase = Phase::Idle;   // the shot never left: a person had the keyboard
        return "";
    }
    if (late > 0 && late % pollsToAnswer == 0)
        return trialKey();
    return "";
}

}  // namespace

void startOpponent(OpponentSides sides, int level)
{
    opponent = Opponent{};
    opponent.plays[0] = sides == OpponentSides::Red || sides == OpponentSides::Both;
    opponent.plays[1] = sides == OpponentSides::Green || sides == OpponentSides::Both;
    opponent.level = std::clamp(level, 1, 5);
    setKeySource(sides == OpponentSides::None ? KeySource() : KeySource(opponentKey));
}

void stopOpponent()
{
    opponent = Opponent{};
    setKeySource(nullptr);
}

std::string opponentKey(const std::string& hostKey)
{
    if (opponent.phase == Phase::Flying)
        ++opponent.flightPolls;
    if (hostKey == std::string(1, handOverKey)) {
        if (game.turn == "R" || game.turn == "G") {
            bool& plays = opponent.plays[sideIndex(game.turn)];
            plays = !plays;
            if (opponent.phase != Phase::Flying)
                opponent.phase = Phase::Idle;
        }
        return "";
    }
    if (!hostKey.empty()) {
        // A person's key always goes through; the computer starts its turn over after it.
        if (opponent.phase == Phase::Thinking || opponent.phase == Phase::Typing)
            opponent.phase = Phase::Idle;
        opponent.quietPolls = pollsAfterPerson;
        return hostKey;
    }
    if (opponent.quietPolls > 0) {
        --opponent.quietPolls;
        return "";
    }
    switch (opponent.phase) {
    case Phase::Idle: return onIdlePoll();
    case Phase::Thinking: return onThinkingPoll();
    case Phase::Typing: return onTypingPoll();
    case Phase::Flying: return onFlyingPoll();
    }
    return "";
}

OpponentSides opponentSides()
{
    if (opponent.plays[0] && opponent.plays[1])
        return OpponentSides::Both;
    if (opponent.plays[0])
        return OpponentSides::Red;
    return opponent.plays[1] ? OpponentSides::Green : OpponentSides::None;
}

std::string opponentSummary()
{
    static const char* const names[] = {"", "red", "green", "both sides"};
    const OpponentSides sides = opponentSides();
    if (sides == OpponentSides::None)
        return "";
    return std::string("the computer plays ") + names[int(sides)] + " (level " + std::to_string(opponent.level) + ")";
}

const std::vector<OpponentShot>& opponentShots()
{
    return opponent.shots;
}
