// The caller's side of joining a hosted game, without the transport: the host's hello
// answered with the join, then the host's header or its refusal (the page's link runs it
// over the browser's WebSocket), and the versions as refusals name them.
#pragma once
#include <string>

#include "platform/net_protocol.h"

// The program's version beside its protocol, as refusals name them.
std::string netVersionText(const std::string& program, int protocol);
// The "program VERSION" of a hello or join of any protocol, as far as it reads.
std::string netProgramIn(const std::string& bytes);

class NetJoining {
public:
    NetJoining(const Invitation& invitation, NetSide role);
    // One message of the host's. What to send back ("" for nothing); after a refusal of
    // this side's (the host runs another version) the link is closed once it has gone.
    std::string take(const std::string& bytes);
    bool joined() const { return stage == Joined; }
    // Why the join failed ("" while it goes on).
    const std::string& failed() const { return why; }
    // Once joined: the host's header, and the channel the game's messages go through.
    const NetMessage& header() const { return hostHeader; }
    NetChannel& channel() { return link; }

private:
    enum Stage { AwaitingHello, AwaitingHeader, Joined } stage = AwaitingHello;
    std::string secret;
    NetSide role;
    NetChannel link;
    std::string hostNonce;
    std::string why;
    NetMessage hostHeader;
};

// Whether a failed join is the host's own no (another game, another version, another
// secret), which dialling again does not change, rather than a host out of reach.
bool netJoinRefusedForGood(const std::string& why);
