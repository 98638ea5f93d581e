// The computer's aim: every candidate is flown by the game's own flight as a trial, so
// gravity, craters, blown-up planets and the hit test are exactly what the shot will meet.
#include "opponent/aim.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/keyboard.h"
#include "platform/trial.h"
#include "platform/vga_adapter.h"
#include "playfield/game_snapshot.h"
#include "playfield/game_state.h"
#include "turn/field_editor.h"
#include "turn/turn_loop.h"

namespace {

constexpr int coarseAngles = 48;            // 7.5 degrees apart
constexpr int coarseAngleStep = 3600 / coarseAngles;
constexpr int coarseVelocities = 6;
constexpr int refineRounds = 6;             // each halves the step of the one before
constexpr int refineShots = 3;              // best misses looked at more closely per round
constexpr int outOfSightPolls = 150;        // steps out of the window that make a trial a miss
constexpr long searchPollBudget = 24000;    // work of one search, in flight steps
constexpr long coarsePollBudget = 14000;    // ... of which the coarse grid may use this much
constexpr long trialOverhead = 40;          // a trial's setting up, explosions and putting back
constexpr int statusRowTop = 29 * 16;       // pixel row where text row 30, the status messages, begins

double score(const ShotResult& r)
{
    if (r.hit)
        return -1;
    return r.selfHit ? 1e12 : r.miss;
}

// The shot to take: a hit, else the nearest miss among flights that ended by themselves.
// One cut short might still come round to its own ship.
double choiceScore(const ShotResult& r)
{
    return r.cut && !r.hit ? 1e6 + r.miss : score(r);
}

int wrapAngle(int tenths)
{
    tenths %= 3600;
    if (tenths > 1800)
        tenths -= 3600;
    if (tenths <= -1800)
        tenths += 3600;
    return tenths;
}

// The angle that points straight at the other ship, in the shooter's own terms.
int directAngle(const std::string& side)
{
    const bool red = side == "R";
    double dx = red ? game.greenX - game.redX : game.redX - game.greenX;
    double dy = red ? game.greenY - game.redY : game.redY - game.greenY;
    // Red's 0 points right and green's left, positive angles up for both.
    double degrees = std::atan2(-dy, red ? dx : -dx) * 180 / 3.14159265358979;
    return wrapAngle(int(std::lround(degrees * 10)));
}

bool triedAlready(const AimSearch& search, const Shot& shot)
{
    for (const auto& [s, r] : search.tried)
        if (s.angle == shot.angle && s.velocity == shot.velocity)
            return true;
    for (const Shot& s : search.pending)
        if (s.angle == shot.angle && s.velocity == shot.velocity)
            return true;
    return false;
}

void queue(AimSearch& search, Shot shot)
{
    shot.angle = wrapAngle(shot.angle);
    shot.velocity = std::clamp(shot.velocity, 1, maxShotVelocity(search.side));
    if (!triedAlready(search, shot))
        search.pending.push_back(shot);
}

int velocityStep(const AimSearch& search)
{
    return maxShotVelocity(search.side) * 14 / 100;
}

// Around the best misses, nearest to the other ship first, at the round's step.
void queueRefinement(AimSearch& search)
{
    std::vector<std::pair<Shot, ShotResult>> ranked = search.tried;
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return score(a.second) < score(b.second); });
    const int da = std::max(1, coarseAngleStep >> search.round);
    const int dv = std::max(1, velocityStep(search) >> search.round);
    for (int k = 0; k < refineShots && k < int(ranked.size()); ++k) {
        const Shot s = ranked[size_t(k)].first;
        for (int i = -1; i <= 1; ++i)
            for (int j = -1; j <= 1; ++j)
                if (i != 0 || j != 0)
                    queue(search, {s.angle + i * da, s.velocity + j * dv});
    }
}

// Tenths as a person types them, without a needless zero or point: 455 is 45.5, 450 is
// 45, 5 is .5 and -5 is -.5, as the field editor reads them.
std::string tenthsText(int tenths)
{
    const int whole = std::abs(tenths) / 10, tenth = std::abs(tenths) % 10;
    std::string text = tenths < 0 ? "-" : "";
    if (whole != 0 || tenth == 0)
        text += std::to_string(whole);
    if (tenth != 0)
        text += "." + std::to_string(tenth);
    return text;
}

// The display above the status row, where a flight draws: the status row is the one
// place where the ways a flight may end differ on purpose.
uint64_t screenAboveStatusRow()
{
    constexpr uint32_t bytes = uint32_t(statusRowTop) * bytesPerRow;
    uint64_t h = 1469598103934665603ull;
    for (const auto& plane : vga.plane)
        for (uint32_t i = 0; i < bytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, plane + i, 8);
            h = (h ^ word) * 1099511628211ull;
        }
    return h;
}

}  // namespace

int maxShotVelocity(const std::string& side)
{
    return side == "R" ? 500 : 999;   // red's limit is 50, green's below 100
}

std::string angleText(const Shot& shot)
{
    return tenthsText(shot.angle);
}

std::string velocityText(const Shot& shot)
{
    return tenthsText(shot.velocity);
}

float typedValue(const std::string& text)
{
    return readLeadingNumber(text);
}

ShotResult tryShot(const Shot& shot, int pollLimit, int enterAt)
{
    const GameSnapshot before = takeGameSnapshot();

    const bool red = game.turn == "R";
    (red ? game.redAngle : game.greenAngle) = typedValue(angleText(shot));
    (red ? game.redVelocity : game.greenVelocity) = typedValue(velocityText(shot));
    const double targetX = red ? game.greenX : game.redX;
    const double targetY = red ? game.greenY : game.redY;

    ShotResult result;
    int poll = 0, lastSeen = 0;
    bool seenThisPoll = true;
    TrialHooks hooks;
    hooks.onPoll = [&](int p) {
        poll = p;
        seenThisPoll = false;
        if (p == enterAt)
            result.enterScreen = screenAboveStatusRow();
        if (pollLimit > 0 && (p > pollLimit || p - lastSeen > outOfSightPolls))
            throw TrialCut{};
    };
    // The first screen read after a poll is the hit test under the missile's new place.
    hooks.onRead = [&](double x, double y) {
        if (seenThisPoll || poll == 0)
            return;
        seenThisPoll = true;
        if (poll - lastSeen > 1)
            result.away.push_back({lastSeen + 1, poll - 1});
        result.longestAway = std::max(result.longestAway, poll - lastSeen - 1);
        lastSeen = poll;
        result.miss = std::min(result.miss, std::hypot(x - targetX, y - targetY));
    };
    if (enterAt > 0)
        hooks.key = [enterAt](int p) { return p == enterAt ? std::string(Key::Enter) : trialKey(); };

    beginTrial(hooks);
    try {
        fire();
    } catch (const TrialCut&) {
        result.cut = true;
    } catch (...) {
        endTrial();
        putBackGameSnapshot(before);
        throw;
    }
    result.polls = poll;
    result.lastSeen = lastSeen;
    if (poll > lastSeen)
        result.away.push_back({lastSeen + 1, poll});
    if (pollLimit == 0)
        result.screen = screenAboveStatusRow();
    const bool redScored = game.redHits > before.game.redHits;
    const bool greenScored = game.greenHits > before.game.greenHits;
    result.hit = red ? redScored : greenScored;
    result.selfHit = red ? greenScored : redScored;
    if (result.hit)
        result.miss = 0;
    endTrial();
    putBackGameSnapshot(before);
    return result;
}

uint64_t positionHash()
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    for (int i = 1; i < tableRows; ++i) {
        const PlanetRow& row = planetTable[i];
        const float columns[4] = {row.density, row.size, row.centreX, row.centreY};
        mix(columns, sizeof columns);
    }
    const int16_t ships[6] = {game.redX, game.redY, game.greenX, game.greenY, game.redHits, game.greenHits};
    mix(ships, sizeof ships);
    const float values[4] = {game.redAngle, game.redVelocity, game.greenAngle, game.greenVelocity};
    mix(values, sizeof values);
    mix(game.turn.data(), game.turn.size());
    return h;
}

AimSearch startAimSearch(int attempt)
{
    // Velocities of the coarse grid, in hundredths of the side's limit: the usual ones
    // first; after a miss on the field the slow shots that swing round a planet, then
    // the ones in between.
    static const int velocityShares[3][coarseVelocities] = {
        {100, 86, 72, 58, 44, 30}, {37, 25, 20, 15, 10, 5}, {93, 79, 65, 51, 23, 12}};
    AimSearch search;
    search.side = game.turn;
    search.seed = positionHash();
    // The grid lies a little differently in every position, so a second look at the same
    // field does not fly the same shots again.
    const int angleOffset = int(search.seed % coarseAngleStep);
    const int vMax = maxShotVelocity(search.side);
    const int toTarget = directAngle(search.side);
    const int* shares = velocityShares[attempt % 3];
    for (int i = 0; i < coarseAngles; ++i) {
        // Outwards from the straight line to the other ship, both sides in turn.
        const int k = (i + 1) / 2 * (i % 2 == 0 ? 1 : -1);
        for (int j = 0; j < coarseVelocities; ++j) {
            const int v = vMax * shares[j] / 100 - int((search.seed >> 8) % 10);
            queue(search, {toTarget + k * coarseAngleStep + angleOffset - coarseAngleStep / 2, v});
        }
    }
    return search;
}

bool continueAimSearch(AimSearch& search, long pollBudget)
{
    const long until = search.pollsUsed + pollBudget;
    while (!search.done && search.pollsUsed < until) {
        if (search.pending.empty()) {
            if (search.round >= refineRounds) {
                search.done = true;
                break;
            }
            ++search.round;
            queueRefinement(search);
            continue;
        }
        // What the coarse grid has not reached by now lies farthest from the straight
        // line to the other ship; the closer looks are worth more.
        if (search.round == 0 && search.pollsUsed >= coarsePollBudget) {
            search.pending.clear();
            continue;
        }
        const Shot shot = search.pending.front();
        search.pending.erase(search.pending.begin());
        const ShotResult result = tryShot(shot, trialPollLimit);
        search.pollsUsed += result.polls + trialOverhead;
        search.tried.push_back({shot, result});
        if (search.tried.size() == 1 || choiceScore(result) < choiceScore(search.bestResult)) {
            search.best = shot;
            search.bestResult = result;
        }
        if (result.hit || search.pollsUsed >= searchPollBudget)
            search.done = true;
    }
    return search.done;
}

AimSearch searchShot(int attempt)
{
    AimSearch search = startAimSearch(attempt);
    while (!continueAimSearch(search, searchPollBudget)) {
    }
    return search;
}
