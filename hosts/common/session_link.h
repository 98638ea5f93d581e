// What a network session asks of its link, direct (net_link.h) or through the relay
// (relay_link.h): the port the game talks through, and on the host's side the invitation
// to hand out and the wait for the guest.
#pragma once
#include <functional>
#include <string>

#include "platform/net_play.h"

class SessionLink : public NetPort {
public:
    // Host: the invitation (or the relay's invite code) to hand to the other player.
    virtual std::string invitation() const = 0;
    // Host: sends the game's start and waits at most `seconds` for the guest.
    virtual bool waitForGuest(const ReplayStart& start, double seconds, std::string& why) = 0;
    // Where the network's lines go (refused callers and messages, watchers coming and
    // going, the relay out of reach).
    std::function<void(const std::string&)> notice;
};
