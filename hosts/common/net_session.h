// A network game as a kind of session: the link made before the run (the host listens and
// prints its invitation, the guest or a watcher joins and learns what the game starts
// from), the game's rules of ownership and what its state hash covers, and the goodbye
// after the run.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hosts/common/net_link.h"

enum class NetMode { None, Host, Join, Watch };

struct NetPlan {
    NetMode mode = NetMode::None;
    std::string where;        // Host: [ADDRESS:]PORT; Join, Watch: the invitation
    double waitSeconds = 300; // Host: for the guest to come; others: for the host's answer
};

// The poll's owner by the game state: the host at the menu and the help page opened from
// it, else the side on turn (red is the host's, green the guest's), who keeps the keyboard
// through its flight and the waits after it, since the turn passes only when they end.
NetSide netPollOwner();
// The game state and the planet and box tables as bytes, for the state hash.
std::string netGameBytes();

class NetSession {
public:
    explicit NetSession(NetPlan plan) : plan(std::move(plan)) {}
    // Before the run. Host: listens, and says the invitation through `say`. Join, Watch:
    // reaches the host and takes its header. False with why when that fails.
    bool connect(std::string& why);
    // Host: the invitation to hand to the other player.
    std::string invitation() const { return link ? link->invitation() : ""; }
    // Join, Watch: what the host's game starts from (its time of day wins).
    const ReplayStart* hostStart() const { return guestStart ? &*guestStart : nullptr; }
    // In the run, once the game's folder is set and before recording starts. Host: waits
    // for the guest and sends it the start. Join, Watch: puts the host's settings file
    // in the game's folder. Then starts network play.
    bool begin(double timeOfDay, std::string& why);
    // After the run: the goodbye.
    void finish(const ReplayEnd& end);

    // Lines for the player (standard error, the window title).
    std::function<void(const std::string&)> say;
    // How the host ends the run where it is (the headless host's stop); must not return.
    std::function<void()> stopRun;
    bool keysWaitForTurn = false;
    // Set when the network ended the run.
    std::optional<NetStop> stopped;

private:
    NetPlan plan;
    std::unique_ptr<NetLink> link;
    std::optional<ReplayStart> guestStart;
    std::string hostProgram;
};
