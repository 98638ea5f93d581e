// The network game's protocol, without any I/O: the messages two machines (and their
// spectators) send each other, their text form sealed with a message code keyed by the
// invitation's secret, the strict reader, the invitation, and the log of decided keys
// that every side builds alike.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/replay_format.h"

constexpr int netProtocolVersion = 1;
// A message larger than this is refused before it is read.
constexpr size_t netLargestMessage = 64 * 1024;
constexpr size_t netMostKeysInBatch = 2048;
constexpr size_t netLargestSettings = 4096;
constexpr size_t netLongestReason = 200;
// The largest title picture the game loads, and the most of it one message carries.
constexpr int64_t netLargestPicture = 65531;
constexpr size_t netPictureChunk = 24 * 1024;
// Bytes of HMAC-SHA256 a message carries.
constexpr size_t netMacBytes = 16;

// Who sends: the host (who listens), the guest (the other player), a watcher (a spectator,
// who never decides a key).
enum class NetSide { Host, Guest, Watcher };
const char* netSideName(NetSide side);

enum class NetKind {
    Hello,    // host to a new connection: its versions and its half of the session's nonce
    Join,     // the answer: versions, the other half, and whether it plays or watches
    Refuse,   // either way, before the link closes: why
    Header,   // host: what the game starts from (the replay's header)
    Keys,     // the side that holds the keyboard: keys decided up to a horizon
    Hash,     // a state hash at a poll
    Ack,      // how far the receiver has the log (after a new link: what to send again)
    Bye,      // the sender leaves, and how its run ended
    Picture,  // a joining side asks for the host's title picture (none of it), the host
              // answers with it, a part at a time
};

struct NetMessage {
    NetKind kind = NetKind::Keys;
    NetSide from = NetSide::Host;
    uint64_t seq = 0;            // 1, 2, ... in each direction of a connection
    uint64_t logHash = 0;        // the sender's running hash of the log

    std::string program;         // Hello, Join, Header: the program's version
    std::string nonce;           // Hello, Join: 32 hexadecimal digits
    NetSide role = NetSide::Guest;   // Join: Guest or Watcher
    std::string reason;          // Refuse, Bye: printable text
    ReplayStart start;           // Header
    int64_t horizon = 0;         // Keys: every poll up to it is decided; Ack: received up to it
    int64_t passes = 0;          // Ack: the hand-overs received
    bool handOver = false;       // Keys: the keyboard passes to the other side after the horizon
    std::vector<ReplayKey> keys; // Keys: polls rising, each after the last horizon
    int64_t poll = 0;            // Hash
    uint64_t stateHash = 0;      // Hash
    std::optional<ReplayEnd> end;   // Bye: where the sender's run ended
    int64_t pictureSize = 0;     // Picture: the whole picture's bytes (0 in a request)
    int64_t pictureAt = 0;       // Picture: where this part begins
    std::string picture;         // Picture: this part's bytes ("" in a request)
};

// The text of a message with its code: HMAC-SHA256(secret, context + text), cut to
// netMacBytes. The context names the connection (its nonces), so that a message cannot be
// played into another one.
std::string encodeNetMessage(const NetMessage& message, const std::string& secret, const std::string& context);

struct NetDecode {
    std::optional<NetMessage> message;
    std::string error;           // why not, in one line
    int peerProtocol = 0;        // the protocol it says it speaks (0: none readable)
};
// Reads one message strictly: its size, every line's form, the code. A message of another
// protocol version is not read further (peerProtocol says which it was).
NetDecode decodeNetMessage(const std::string& bytes, const std::string& secret, const std::string& context);

// One connection's two directions: numbers what goes out, checks what comes in (from the
// expected side, in order, under the code).
class NetChannel {
public:
    NetChannel(NetSide self, std::string secret) : self(self), secret(std::move(secret)) {}
    void setContext(const std::string& c) { context = c; }
    // The peer's side once known (Hello or Join tells it).
    void expectFrom(NetSide side) { peer = side; peerKnown = true; }
    std::string seal(NetMessage message);
    NetDecode open(const std::string& bytes);

private:
    NetSide self;
    std::string secret;
    std::string context;
    NetSide peer = NetSide::Host;
    bool peerKnown = false;
    uint64_t sent = 0, received = 0;
};

// ws://ADDRESS:PORT/ROOM#SECRET: where the host listens, its room and the shared secret.
struct Invitation {
    std::string address;         // an IPv4 address, a [v6] address or a host name
    int port = 0;
    std::string room;
    std::string secret;
};
std::optional<Invitation> parseInvitation(const std::string& text, std::string& why);
std::string formatInvitation(const Invitation& invitation);
// Random letters and digits from the system's random source, for rooms, secrets, nonces.
std::string randomToken(size_t length);

// The decided part of the game, as every side builds it: the keys, the horizon up to which
// every poll is decided, and who decides the polls after it (the host from the first).
class NetLog {
public:
    // The start of the log: the game's header, which the running hash begins from.
    void begin(const ReplayStart& start, const std::string& program);
    NetSide floor() const { return holder; }
    int64_t horizon() const { return decidedTo; }
    const std::vector<ReplayKey>& keys() const { return decided; }
    // Polls after which the keyboard passed to the other side.
    const std::vector<int64_t>& handOvers() const { return passes; }
    uint64_t hash() const { return running; }
    // A batch decided by the side that holds the keyboard: "" when it keeps the rules,
    // else why not (and the log is left as it was).
    std::string apply(NetSide by, int64_t horizon, bool handOver, const std::vector<ReplayKey>& keys);
    // The log as Keys messages from where another side has it (its horizon and the
    // hand-overs it holds): the turns it has whole are left out, then the rest of the
    // turn it is in (its hand-over too), then the turns after, one message to a turn (or
    // to the most a message holds), each with the running hash after it.
    std::vector<NetMessage> messagesAfter(int64_t horizon, int64_t passesHeld) const;

private:
    ReplayStart start;
    std::string program;
    NetSide holder = NetSide::Host;
    int64_t decidedTo = 0;
    std::vector<ReplayKey> decided;
    std::vector<int64_t> passes;
    uint64_t running = 0;
};

// A key a network game refuses: Tab hands a side to the local computer and F10 starts the
// calibration, which a network game does not offer. "" when the key may travel.
std::string netRefusedKey(const std::string& key);
