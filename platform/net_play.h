// A network game at the keyboard poll: at every poll one side owns the keyboard. The owner
// runs as if alone and hands its keys to the link; the follower (and every watcher) takes
// the owner's keys from the log and never runs past what is decided, waiting in real time
// while its clock stands still. State hashes at every hand-over and every 91 polls catch
// two machines that went apart.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net_protocol.h"

// The link to the other side, as net_play sees it (hosts/common/net_link.h over
// WebSocket; tests use one in memory).
class NetPort {
public:
    virtual ~NetPort() = default;
    // To the other side and (from the host) to its watchers, or to one of them.
    virtual void send(const NetMessage& message, bool toPeer = true, bool toWatchers = true) = 0;
    // The next message from the other side, waiting at most `seconds` of real time for
    // one; nothing when none came, the link is down or a new link came up.
    virtual std::optional<NetMessage> receive(double seconds) = 0;
    // A new link to the other side came up since the last call (the first one included):
    // each side then says how far it has the log and sends again what the other lacks.
    virtual bool reconnected() = 0;
    // Why the link is over for good ("" while it is up or may come back).
    virtual std::string failure() const = 0;
    // Why the link is down for now ("" while it is up).
    virtual std::string down() const = 0;
};

// Why a network game stops before its end, for the host to say and its exit status.
struct NetStop {
    std::string why;          // one line
    bool failed = true;       // a desync, a broken rule or a lost link; false: the other side ended
};

// What a side does when the other stays silent past the grace period.
enum class NetGone { Wait, Computer, End };

// Counts of what this side sent and waited, for the figures of a benchmark.
struct NetStats {
    int64_t keyMessages = 0;   // batches with keys
    int64_t heartbeats = 0;    // batches without (the horizon moves on)
    int64_t resumes = 0;       // links that came back
    double waitSeconds = 0;    // real time waiting for the other side
};

struct NetPlay {
    NetSide self = NetSide::Host;   // Watcher: never owns a poll
    NetPort* port = nullptr;
    // Whose poll the game is at (the host's at the menu, else the side on turn).
    std::function<NetSide()> pollOwner;
    // The game's state and tables as bytes, for the state hash.
    std::function<std::string()> gameBytes;
    // A line about the network for the host to show (never drawn into the game's screen).
    std::function<void(const std::string&)> notice;
    // Real seconds of silence from the other side before whenGone; Computer calls
    // computerTakesOver with the side the computer is to play, and the game goes on here.
    double graceSeconds = 30;
    NetGone whenGone = NetGone::End;
    std::function<void(NetSide)> computerTakesOver;
    // Local keys wait for the side's turn (a headless script) instead of being ignored.
    bool keysWaitForTurn = false;
    // A comment line for the recording, written at the first poll.
    std::string recordingNote;
    // This side started again in a game it was playing (the host's program killed and run
    // again): it decides nothing before the other side has said how far it has the log,
    // and replays that first.
    bool resumed = false;
    // Tests only: the random seed is disturbed at this poll, so that the hashes disagree.
    int64_t disturbAtPoll = 0;
    // Benchmark only: a file of lines "WHAT POLL SECONDS" (the machine's monotonic clock)
    // for the figures of scripts/net-bench.sh: sent (a batch up to a horizon), took (a
    // follower's key at a poll), pass (a hand-over after a poll), stall (an owner waiting
    // for the keyboard), back (a link
    // came back), live (a side that started again has replayed up to the other side).
    std::string tracePath;
    // Benchmark only: polls between batches without a key (0: the game's own, 5).
    int64_t heartbeatPolls = 0;
};

// Starts a network game from the header both sides agreed on; the first poll is the host's.
// From then on every poll's key is decided here (platform/key_source.h). A game the
// network stops ends the program where it is (endProgram: 1 for a failure, 2 when the
// other side's run stopped), and netStopped says why.
void startNetPlay(const NetPlay& play, const ReplayStart& start, const std::string& program);
bool netPlaying();
std::optional<NetStop> netStopped();
// The decided log as Keys messages from where the other side has it (its horizon and the
// hand-overs it holds; 0 and 0 for a side that started again).
std::vector<NetMessage> netLogMessagesAfter(int64_t horizon, int64_t passesHeld);
// The log for a watcher from where it has it (its horizon and hand-overs; 0 and 0 for one
// that joins late), after how far this side has it (an acknowledgement: the watcher replays
// up to there), and the goodbye once this side said it; what this side decided is sent
// first, so that what comes after follows on. Nothing while the log here is not whole yet
// (the game has not begun, or a side that started again has not had the log back).
std::optional<std::vector<NetMessage>> netLogForWatcher(int64_t horizon, int64_t passesHeld);
// How many times as fast as real time a follower runs its clock: above 1 while it is far
// behind the log (after a drop, or replaying after a restart), so that it catches up.
double netClockSpeed();
NetStats netStats();
// After the run: the rest of what this side decided, and the goodbye with where the run
// ended; waits (at most `seconds`) for the other side's goodbye. Ends the network game.
void finishNetPlay(const ReplayEnd& end, double seconds);
// Hash of the state at this moment (game state and tables, random seed, the four planes,
// clock, polls), as the checks compare it.
uint64_t netStateHash(int64_t poll);
