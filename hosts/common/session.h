// One run of the game as a program starts it, the same for the window, the headless
// program and the page: the folders, a replay to watch first, the recording, the key
// script, the time of day and the computer opponent. A program's main turns its command
// line (or its page) into a SessionPlan, makes its host, and calls runSession. A session
// of another kind is one more plan: a game across machines, say, starts from the start a
// peer sends (a ReplayStart, placed as a replay's is) and takes the peer's keys through a
// key source (platform/key_source.h) instead of a playback.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "hosts/common/command_line.h"
#include "opponent/opponent.h"
#include "platform/host.h"
#include "platform/key_script.h"
#include "platform/replay.h"

// What a session needs of a host beyond the platform's contract.
class SessionHost : public Host {
public:
    // Keys handed out at the first polls, before the host's own.
    virtual void setKeyScript(const KeyScript& script) = 0;
    // A replay plays from the first poll (the page says so; the headless run stops where
    // the recorded one was stopped).
    virtual void watchReplay(const Replay&) {}
    // The recording of this run has started in path (the page offers it for saving).
    virtual void recordingStarted(const std::string&) {}
    // A line for the player, said as it happens: a replay of another version, a game
    // that is not recorded.
    virtual void note(const std::string& line) = 0;
    // Runs the game to its end: the exit status (the headless host's stop included).
    virtual int runGame(void (*program)());
    // Whether the game ended itself (Esc Y, a fatal message) rather than being stopped
    // there (the window closed, a replay left with Esc, a headless run's end).
    virtual bool gameEndedItself() { return true; }
    // After runGame: the host ended the game to play the replay once more from its start
    // (a seek back); the session then starts it afresh, as a new process would.
    virtual bool replayAgain() { return false; }
    // The run is a game across machines: the host stops it only at a keyboard poll, never
    // inside a wait. Whether its own keys wait for the side's turn (a script's) rather
    // than being ignored while the other side has the keyboard (a person's).
    virtual bool joinNetworkGame() { return false; }
};

struct SessionResult;
struct SessionPlan;

// A game across machines, as the runner sees it (hosts/common/net_session.h over
// WebSocket). The link is made before the session: the host listens and hands out its
// invitation, the guest and a watcher join and learn what the game starts from.
class SessionNet {
public:
    virtual ~SessionNet() = default;
    // The start the host sent: the guest and a watcher play from it in a fresh folder,
    // as a replay does. Nothing on the host.
    virtual const ReplayStart* peerStart() const = 0;
    // In the game's folder, before the recording starts: the host waits for its guest
    // and sends it the start; then network play begins. False with why.
    virtual bool begin(SessionHost& host, const SessionPlan& plan, std::string& why) = 0;
    // After the run: the goodbye. A run the network stopped did not end itself, and a
    // failure of the network is the session's (its status and error).
    virtual void finish(SessionHost& host, bool& gameEnded, SessionResult& result) = 0;
};

struct SessionPlan {
    std::string folder = ".";           // the game's folder: settings file and title picture
    bool folderNamed = false;           // --dir named it (a replay then reads its title picture there)
    std::string dataFolder;             // the data folder beside the program ("" for none)
    // A replay to play first. It plays in a fresh temporary folder that gets the settings
    // file it began with (and the named folder's title picture), so that nothing it does,
    // a calibration included, reaches the player's files; a named folder must hold no
    // settings file or the replay's own.
    std::optional<Replay> replay;
    std::string replayFolder;           // instead of the temporary one (tests look at what it left)
    std::string recordTo;               // the run recorded in this file ("" for none)
    // With a replay, instead of recordTo: the run is recorded only once a player takes
    // over where the replay ends, in the file this names then ("" for none; it says why
    // itself), beginning with the replay's keys; nothing is written when nobody does.
    std::function<std::string()> recordAtTakeOver;
    bool recordingRequired = true;      // false: a recording that cannot start is a note, and the game plays on
    KeyScript keys;                     // at the first polls
    std::optional<double> timeOfDay;    // the clock's start; nothing for the host's own
    OpponentSides opponent = OpponentSides::None;
    int level = defaultOpponentLevel;
    SessionNet* net = nullptr;          // a game across machines, linked before the session
};

// The time of day the host's clock starts at: the replay's, else the plan's (nothing: the
// host's own choice).
std::optional<double> sessionTimeOfDay(const SessionPlan& plan);

struct SessionResult {
    int status = ExitEnded;
    bool ran = false;                   // the game ran (else nothing was played: see error)
    std::string error;                  // why it did not run, or what failed at its end
};

// The whole session: folders, replay, recording, key script, opponent, the game, and the
// end of the recording. SIGTERM, SIGHUP and SIGINT end the game at its next poll; the
// session then tidies up (the replay's temporary folder goes) and ends the process by the
// same signal.
SessionResult runSession(SessionHost& host, const SessionPlan& plan);
