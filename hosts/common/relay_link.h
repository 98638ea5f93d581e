// The network link through a relay: a NATS cluster with JetStream. A match is a stream of
// its own, named from the invite code, which is the match's secret: the relay sees only
// names derived from it, never the code, so it cannot forge a message (each carries the
// code's HMAC) nor reorder one unnoticed (sequence numbers and the log's running hash).
// The host publishes on the match's host subject, the guest on its guest subject; each
// player reads the other's, a watcher reads both from the start and then follows live.
// A node that goes away is left for another (the client is given every node's address),
// and the reading goes on from the last message taken.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/relay_match.h"
#include "hosts/common/session_link.h"

struct RelayAccess {
    std::vector<std::string> urls;   // nats://HOST:PORT of the nodes
    std::string user, password;      // the relay's key for players or for watchers
};
// The nodes as --relay takes them: nats:// or tls:// addresses, separated by commas.
bool parseRelayUrls(const std::string& text, RelayAccess& access, std::string& why);
// The key from a file of two lines, the user and the password (a key never travels on a
// command line, where other users of the machine could read it).
bool readRelayKey(const std::string& path, RelayAccess& access, std::string& why);

class RelayLink : public SessionLink {
public:
    // Host: makes a match on the relay (its code, its stream). Nothing on failure, with why.
    static std::unique_ptr<RelayLink> host(const RelayAccess& access, const RelayLimits& limits, std::string& why);
    // Guest or watcher: the match of the code, and its host's header (what the game starts
    // from), waiting at most `seconds` for it.
    static std::unique_ptr<RelayLink> join(const RelayAccess& access, const std::string& code, NetSide role,
                                           double seconds, NetMessage& header, std::string& why);
    // Host started again: takes up the match of its code, read again from the stream's start
    // (the game's header, both sides' numbering, all within `seconds`), and tells the guest
    // it is back. Nothing when the match is gone or has ended, with why.
    static std::unique_ptr<RelayLink> resume(const RelayAccess& access, const std::string& code, double seconds,
                                             NetMessage& header, std::string& why);
    ~RelayLink() override;

    // The invite code.
    std::string invitation() const override;
    // Publishes the game's start and waits for the guest's join.
    bool waitForGuest(const ReplayStart& start, double seconds, std::string& why) override;

    void send(const NetMessage& message, bool toPeer = true, bool toWatchers = true) override;
    std::optional<NetMessage> receive(double seconds) override;
    bool reconnected() override;
    std::string failure() const override;
    std::string down() const override;

    // Tests: bytes published as they are on a side's subject of this match; false with why
    // when the relay did not take them.
    bool publishBytes(NetSide side, const std::string& bytes, std::string& why);
    // The relay's number of the last message read from the match's stream.
    uint64_t streamSequence() const;
    // The node the client talks to now.
    std::string connectedUrl() const;

    struct State;

private:
    RelayLink();
    std::unique_ptr<State> state;
};
