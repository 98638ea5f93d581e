// A match on the relay without the transport: the names derived from its invite code, what
// is published where and how the match's stream and the codes' bucket are made, and the
// reading of the stream's messages (the code's HMAC, the side, the sequence numbers, what a
// watcher hears once). The window's and headless link (relay_link.cpp over the NATS C
// client) and the page's (hosts/web/, over nats.ws) both move bytes through this.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/net_protocol.h"

// An invite code: 10 characters without look-alikes (no 0, O, 1, I or L), shown as
// XXXXX-XXXXX; it is the match's secret.
std::string newInviteCode();
// The code as typed (any case, dashes and spaces between): its 10 characters, or "" with why.
std::string canonicalInviteCode(const std::string& typed, std::string& why);

// What the relay knows a match by, and the key of its messages' codes; both derived from
// the code by many rounds of HMAC, so that guessing codes from the name is slow.
struct RelayMatch {
    std::string name;     // 32 hexadecimal digits
    std::string secret;   // the messages' HMAC key
    std::string stream() const { return "KESS_" + name; }
    std::string subject(NetSide side) const;
    // The match's key in the codes' bucket, there while the code may be joined.
    std::string codeKey() const { return "match." + name; }
};
RelayMatch relayMatchOf(const std::string& code);

// What the host asks of the relay for its match.
struct RelayLimits {
    int64_t keepSeconds = 24 * 3600;   // a match's messages are removed this long after they came
    int64_t codeSeconds = 3600;        // an invite code is taken this long after it was made
    int matchesPerHolder = 20;         // matches one key may open within codeSeconds
};

// How the relay keeps a match and its codes (the stream's and the bucket's settings).
namespace relayStore {
constexpr const char* codesBucket = "kess-codes";
constexpr int64_t codeValueBytes = 256;
constexpr int replicas = 3;
constexpr int64_t matchBytes = 8 * 1024 * 1024;
constexpr int64_t messageBytes = int64_t(netLargestMessage) + 1024;
// A message sent again with the same id within this time is stored once.
constexpr int64_t duplicateSeconds = 120;
// The key that counts the matches one relay user opened lately.
inline std::string holderKey(const std::string& user) { return "holder." + user; }
}  // namespace relayStore

// One side's reading and writing of its match; what carries the bytes supplies pump and
// publish.
struct RelayReading {
    using Clock = std::chrono::steady_clock;
    virtual ~RelayReading() = default;

    std::string code;
    RelayMatch match;
    NetSide self = NetSide::Host;
    std::string context;
    uint64_t sent = 0;                      // the last number this side gave a message
    std::map<NetSide, uint64_t> heard;      // the last number taken from each side
    uint64_t readTo = 0;                    // the stream's number of the last message read
    uint64_t joinedAt = 0;                  // what came before this side (re)joined is not for the game
    bool resumed = false;                   // host: started again, it reads the whole match
    bool greeted = false;                   // host started again: its greeting is on the stream
    bool awaitingAnswer = false;            // host started again: the guest has not answered it
    bool ended = false;                     // the host said goodbye
    std::deque<NetMessage> inbox;
    std::optional<NetMessage> header;       // the host's first message
    bool peerFresh = false, guestCame = false;
    std::string broken;
    // A watcher hears each batch of keys once, though a player sends its part of the log
    // again to a side that came back.
    int64_t heardHorizon = -1;
    uint64_t heardLogHash = 0;
    std::function<void(const std::string&)>* notice = nullptr;

    void say(const std::string& text)
    {
        if (notice && *notice)
            (*notice)(text);
    }

    void useMatch(const std::string& canonicalCode);
    // The subject this side reads: the other player's, or both for a watcher (and for a host
    // started again, which reads its own old messages too).
    std::string readSubject() const;
    // One message of the stream, by its number there and its subject: checked, then kept
    // for the game (or for the link itself).
    void take(uint64_t sequence, const std::string& subject, const std::string& bytes);

    // A message of this side, numbered and sealed, with where it goes and its id (the same
    // id for a message sent again, so that the relay stores it once).
    struct Outgoing {
        std::string subject, bytes, id;
    };
    Outgoing seal(NetMessage message);

    // The transport: takes what the relay gives (each message through take) until the
    // deadline or until there is something for the game; publishes one message, false with
    // why when the relay did not take it.
    virtual void pump(Clock::time_point until) = 0;
    virtual bool publish(const Outgoing& out, std::string& why) = 0;

    bool sendMessage(const NetMessage& message, std::string& why) { return publish(seal(message), why); }
    // The guest's word that it plays this match (the host's that it is back: a greeting).
    bool sendJoin(std::string& why);
    // Host: publishes the game's start (unless started again) and waits at most `seconds` for
    // the guest's join; a stop from outside (SIGTERM, Ctrl+C) ends the wait.
    bool waitForGuest(const ReplayStart& start, double seconds, std::string& why);
    // Guest or watcher, reading the match: waits at most `seconds` for the host's header,
    // checks it, and the guest says it came.
    bool awaitHeader(double seconds, std::string& why);
    // The play's messages (NetPort's send and receive).
    void sendForPlay(const NetMessage& message, bool toPeer);
    std::optional<NetMessage> receiveForPlay(double seconds);
    // The number a side gave the message of these bytes (0 when it is not that side's).
    uint64_t numberOf(const std::string& bytes, NetSide side) const;

    bool takeReconnected();
    // What a link that is down says.
    std::string waitingFor() const;
};
