// A network game as a kind of session: the link made before the run (the host listens and
// hands out its invitation, the guest or a watcher joins and learns what the game starts
// from), the game's rules of ownership and what its state hash covers, and the goodbye
// after the run.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/command_line.h"
#include "hosts/common/net_link.h"
#include "hosts/common/relay_link.h"
#include "hosts/common/session.h"

// The poll's owner by the game state: the host at the menu and the help page opened from
// it, else the side on turn (red is the host's, green the guest's), who keeps the keyboard
// through its flight and the waits after it, since the turn passes only when they end.
NetSide netPollOwner();
// The game state and the planet and box tables as bytes, for the state hash.
std::string netGameBytes();

class NetSession : public SessionNet {
public:
    explicit NetSession(NetOptions options) : options(std::move(options)) {}
    // Before the session. Host: listens. Join, Watch: reaches the host and takes its
    // header. False with why when that fails.
    bool connect(std::string& why);
    // Host: the invitation (or the relay's invite code) to hand to the other player.
    std::string invitation() const { return link ? link->invitation() : ""; }

    // The guest's and a watcher's start is the host's; a host started again in its game
    // plays from the start it kept.
    const ReplayStart* peerStart() const override { return guestStart ? &*guestStart : nullptr; }
    bool begin(SessionHost& host, const SessionPlan& plan, std::string& why) override;
    void finish(SessionHost& host, bool& gameEnded, SessionResult& result) override;

    // Lines for the player (standard error, the window title).
    std::function<void(const std::string&)> say;
    // Real seconds the host waits for its guest, and the others for the host's answer.
    double waitSeconds = 300;

private:
    // A line about the network for the player.
    void tell(const std::string& text) const;
    NetOptions options;
    std::unique_ptr<SessionLink> link;   // direct, or through the relay (--relay)
    NetLink* direct = nullptr;           // link when it is direct (it sends the title picture too)
    bool connectRelay(NetMessage& header, std::string& why);
    std::optional<ReplayStart> guestStart;
    std::string hostProgram;
    // Host: the file that keeps this game's invitation and start while it runs, so that the
    // program started again with the same --host takes it up ("" when none is kept), and
    // whether this run took one up.
    std::string hostedFile;
    bool resumed = false;
    bool connectHost(std::string& why);
    // Through the relay the kept file holds the match's code, beside a lock held while the
    // match's host runs.
    int hostedLock = -1;
    bool lockHostedRelay(const std::string& path);
    bool hostRelay(const RelayAccess& access, std::string& why);
    void forgetHostedGame();
};
