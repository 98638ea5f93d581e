// The computer's aim: candidate shots flown as trial flights with the game's own flight
// on the field as it stands, a coarse grid first, then closer looks around the best.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A shot in tenths of a degree and tenths of velocity, the resolution the computer types.
struct Shot {
    int angle = 0;       // -1799 .. 1800
    int velocity = 0;    // 0 .. 500 for red, 0 .. 999 for green
};

// What a trial flight of a shot showed.
struct ShotResult {
    bool hit = false;       // the other ship
    bool selfHit = false;   // the shooter's own ship, a point for the other side
    bool cut = false;       // stopped early: too long, or long out of sight
    double miss = 1e9;      // nearest the missile came to the other ship's centre, pixels
    int polls = 0;          // steps flown (a flight polls once a step)
    int lastSeen = 0;       // the last step that could hit something: drawn in the field, clear of its ship
    int longestAway = 0;    // the most steps in a row before that which could hit nothing
    uint64_t screen = 0;    // whole flights: a hash of the screen above the status row at the end
    uint64_t enterScreen = 0;   // the same when the Enter came, before its step
    std::vector<std::pair<int, int>> away;   // stretches of steps that could hit nothing, first and last
};

// A trial longer than this many steps counts as a miss, as does one long out of sight.
constexpr int trialPollLimit = 2500;

int maxShotVelocity(const std::string& side);   // in tenths
// The texts the computer types for a shot, as short as they go (45, 45.5, .5, -.5), and
// the values the field editor reads from them.
std::string angleText(const Shot& shot);
std::string velocityText(const Shot& shot);
float typedValue(const std::string& text);

// Flies the shot of the player on turn as a trial: the game state, the tables, the
// display memory and the clock are as before afterwards. pollLimit 0: the whole flight;
// enterAt: the poll at which Enter stops it, as a player would (0: never).
ShotResult tryShot(const Shot& shot, int pollLimit = 0, int enterAt = 0);

// One search for the player on turn, worked off a slice at a time.
struct AimSearch {
    std::string side;                 // "R" or "G"
    uint64_t seed = 0;
    int round = 0;                    // 0: the coarse grid, then finer rounds
    std::vector<Shot> pending;        // shots still to fly in this round
    std::vector<std::pair<Shot, ShotResult>> tried;
    long pollsUsed = 0;               // work so far: steps flown and a share per trial
    bool done = false;
    Shot best;
    ShotResult bestResult;
};

// Starts a search for the player on turn, seeded from the game state; attempt counts the
// shots the side has missed on this field, and each looks at other velocities first.
AimSearch startAimSearch(int attempt = 0);
// Flies trials until about pollBudget more steps are used or the search is over; true
// when it is over and best holds the shot to take.
bool continueAimSearch(AimSearch& search, long pollBudget);
// The whole search at once.
AimSearch searchShot(int attempt = 0);

// A fixed hash of what a player sees of the game: the field, the ships, the score and
// the values that stand. The same position gives the same hash, which seeds the search.
uint64_t positionHash();
