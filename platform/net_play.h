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
    // To the other side (from the host: also to its watchers).
    virtual void send(const NetMessage& message) = 0;
    // The next message from the other side, waiting at most `seconds` of real time for
    // one; nothing when none came or the link failed (failure says why).
    virtual std::optional<NetMessage> receive(double seconds) = 0;
    virtual std::string failure() const = 0;
};

// Why a network game stops before its end, for the host to say and its exit status.
struct NetStop {
    std::string why;          // one line
    bool failed = true;       // a desync, a broken rule or a lost link; false: the other side ended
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
    // Local keys wait for the side's turn (a headless script) instead of being ignored.
    bool keysWaitForTurn = false;
    // A comment line for the recording, written at the first poll.
    std::string recordingNote;
    // Tests only: the random seed is disturbed at this poll, so that the hashes disagree.
    int64_t disturbAtPoll = 0;
};

// Starts a network game from the header both sides agreed on; the first poll is the host's.
// From then on every poll's key is decided here (platform/key_source.h). A game the
// network stops ends the program where it is (endProgram: 1 for a failure, 2 when the
// other side's run stopped), and netStopped says why.
void startNetPlay(const NetPlay& play, const ReplayStart& start, const std::string& program);
bool netPlaying();
std::optional<NetStop> netStopped();
// The decided log so far, as messages (Keys and Hash), for a watcher that joins late.
std::vector<NetMessage> netLogMessages();
// After the run: the rest of what this side decided, and the goodbye with where the run
// ended; waits (at most `seconds`) for the other side's goodbye. Ends the network game.
void finishNetPlay(const ReplayEnd& end, double seconds);
// Hash of the state at this moment (game state and tables, random seed, the four planes,
// clock, polls), as the checks compare it.
uint64_t netStateHash(int64_t poll);
