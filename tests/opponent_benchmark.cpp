// How well the computer opponent aims: fields played headless with the computer on both
// sides, and a fine search of every angle and velocity for whether a hit exists at all.
// One line per field and level; scripts/opponent-bench.sh sums them up. With --lost-waits,
// how long the screen waited on missiles gone for good in recorded games instead.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "opponent/aim.h"
#include "opponent/opponent.h"
#include "platform/replay.h"
#include "playfield/game_state.h"
#include "tests/test_support.h"

namespace {

constexpr int shotsPerSide = 10;

// The start of field n: a different time of day gives a different field.
double fieldTime(int n)
{
    return 8 * 3600.0 + n * 97.31;
}

// Is there a hit for the side that starts, anywhere on a grid of whole degrees and
// whole (red) or even (green) velocities?
int hitExists(int n, const std::string& dir)
{
    int found = 0;
    playInProcess(fieldTime(n), dir, [&](const std::string&) -> std::string {
        const int vMax = maxShotVelocity(game.turn);
        const int vStep = game.turn == "R" ? 10 : 20;
        for (int v = vStep; v <= vMax && !found; v += vStep)
            for (int a = -1790; a <= 1800 && !found; a += 10)
                if (tryShot({a, v}, trialPollLimit).hit) {
                    found = 1;
                    if (std::getenv("KESS_BENCH_DEBUG"))
                        std::fprintf(stderr, "field %d %s hit at %d %d\n", n, game.turn.c_str(), a, v);
                }
        endProgram(0);
    });
    return found;
}

struct Round {
    int shots = 0;          // shots the scoring side fired, 0 when no side hit
    std::vector<double> thinking;
    long steps = 0;         // trial steps flown by all the searches
};

Round playRound(int n, const std::string& dir, int level)
{
    Round round;
    startOpponent(OpponentSides::Both, level);
    playInProcess(fieldTime(n), dir, [&](const std::string& key) -> std::string {
        const auto& shots = opponentShots();
        if (game.roundOver == 1 || int(shots.size()) > 2 * shotsPerSide) {
            const int fired = int(std::min(shots.size(), size_t(2 * shotsPerSide)));
            // turn has passed to the loser: the winner fired the last shot.
            if (game.roundOver == 1 && game.redHits + game.greenHits == 1) {
                const std::string winner = game.redHits == 1 ? "R" : "G";
                if (!shots.empty() && shots.back().side == winner)
                    round.shots = (fired + 1) / 2;
            }
            for (const OpponentShot& s : shots) {
                round.thinking.push_back(s.thinkingSeconds);
                round.steps += s.trialSteps;
            }
            endProgram(0);
        }
        return opponentKey(key);
    });
    stopOpponent();
    return round;
}

// A recorded game played again, its keys at their polls: at every Space that fires, the
// shot flown whole as a trial tells the poll at which the missile was last in the field,
// and the wait on a missile that left it for good runs from there to the next turn.
void printLostWaits(const std::string& file, const std::string& dir)
{
    const ReplayParse parsed = loadReplay(file);
    if (!parsed.error.empty()) {
        std::printf("%s: %s\n", file.c_str(), parsed.error.c_str());
        return;
    }
    const Replay& replay = parsed.replay;
    HeadlessHost host;
    size_t next = 0;
    int64_t goneAt = -1, longest = 0;
    int flights = 0;
    std::string turn;
    playInProcess(replay.start.timeOfDay, dir, [&](const std::string&) -> std::string {
        const int64_t poll = host.polls;
        if (goneAt >= 0 && game.turn != turn) {
            longest = std::max(longest, poll - goneAt);
            ++flights;
            goneAt = -1;
        }
        while (next < replay.keys.size() && replay.keys[next].poll < poll)
            ++next;
        if (next == replay.keys.size())
            endProgram(0);
        if (replay.keys[next].poll != poll)
            return "";
        const std::string key = replay.keys[next++].key;
        if (key == " " && game.roundOver == 0 && goneAt < 0) {
            const bool red = game.turn == "R";
            const Shot shot{int(std::lround((red ? game.redAngle : game.greenAngle) * 10)),
                            int(std::lround((red ? game.redVelocity : game.greenVelocity) * 10))};
            const ShotResult whole = tryShot(shot);
            if (whole.lastSeen < whole.polls) {
                goneAt = poll + whole.lastSeen;
                turn = game.turn;
            }
        }
        return key;
    }, "Enter", &host);
    std::printf("%s %ld %d\n", file.c_str(), long(longest), flights);
}

}  // namespace

int main(int argc, char** argv)
{
    int first = 0, count = 200;
    bool exhaustive = true;
    std::vector<int> levels = {1, 2, 3, 4, 5};
    std::vector<std::string> replays;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--lost-waits") {
            replays.assign(argv + i + 1, argv + argc);
            break;
        }
        if (arg == "--first" && i + 1 < argc)
            first = std::atoi(argv[++i]);
        else if (arg == "--fields" && i + 1 < argc)
            count = std::atoi(argv[++i]);
        else if (arg == "--level" && i + 1 < argc)
            levels = {std::atoi(argv[++i])};
        else if (arg == "--no-exhaustive")
            exhaustive = false;
        else {
            std::fprintf(stderr, "usage: opponent_benchmark [--first N] [--fields N] [--level L] [--no-exhaustive]\n"
                                 "       opponent_benchmark --lost-waits REPLAY...\n");
            return 64;
        }
    }
    const std::string dir = (std::filesystem::temp_directory_path() / ("kess-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    if (!replays.empty()) {
        // FILE LONGEST_WAIT_POLLS LOST_FLIGHTS per replay.
        for (const std::string& file : replays)
            printLostWaits(file, dir);
        std::filesystem::remove_all(dir);
        return 0;
    }
    std::printf("# field level hit_exists shots_to_hit trial_steps thinking_seconds...\n");
    for (int n = first; n < first + count; ++n) {
        const int exists = exhaustive ? hitExists(n, dir) : -1;
        for (int level : levels) {
            Round round = playRound(n, dir, level);
            std::printf("%d %d %d %d %ld", n, level, exists, round.shots, round.steps);
            for (double t : round.thinking)
                std::printf(" %.4f", t);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
