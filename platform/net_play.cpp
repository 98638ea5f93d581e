// The keyboard poll of a network game: the owner decides and sends, the follower waits for
// the log and takes its keys, both check the state hashes.
#include "platform/net_play.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "platform/host.h"
#include "platform/key_source.h"
#include "platform/keyboard.h"
#include "platform/platform_state.h"
#include "platform/program.h"
#include "platform/random.h"
#include "platform/replay.h"
#include "platform/sha256.h"
#include "platform/vga_adapter.h"

namespace {

// The owner sends what it decided at every key, and every few polls without one (the
// heartbeat that lets the follower move on): 55 ms at 91 polls a second.
constexpr int64_t pollsPerBatch = 5;
// A state hash every second of polls, besides the one at each hand-over.
constexpr int64_t pollsPerCheck = 91;
// Real seconds without a word from the other side before the link counts as lost.
constexpr double longestSilence = 60;
// Hashes that may wait for their poll; a peer that sends more is broken.
constexpr size_t mostWaitingHashes = 4096;

struct Net {
    bool active = false;
    NetPlay play;
    ReplayStart start;
    std::string program;
    NetLog log;
    std::vector<ReplayKey> pending;   // decided here and not sent yet
    int64_t sentTo = 0;               // the horizon last sent
    size_t nextLogKey = 0;            // the follower's place in the log's keys
    size_t passesSeen = 0;            // hand-overs before the current poll
    NetSide lastOwner = NetSide::Host;
    std::map<int64_t, uint64_t> hashes;   // sent by the other side, by poll
    bool peerGone = false;
    std::optional<ReplayEnd> peerEnd;
    std::string peerReason;
    bool ignoredNoticed = false;
    std::string failure;              // why this side stopped the game, when it failed
    std::optional<NetStop> stopped;   // why the network stopped the game
};

Net net;

[[noreturn]] void stopHere(const std::string& why, bool failed)
{
    noteInRecording("network: " + why);
    if (failed && net.failure.empty())
        net.failure = why;
    if (!net.stopped)
        net.stopped = NetStop{why, failed};
    endProgram(failed ? 1 : 2);
}

void notice(const std::string& text)
{
    if (net.play.notice)
        net.play.notice(text);
}

NetSide peerOf(NetSide side)
{
    return side == NetSide::Host ? NetSide::Guest : NetSide::Host;
}

void send(NetMessage message)
{
    message.logHash = net.log.hash();
    net.play.port->send(message);
}

// What this side decided and has not sent, up to the horizon (a hand-over passes the
// keyboard after it).
void flush(bool handOver)
{
    if (handOver) {
        const std::string why = net.log.apply(net.play.self, net.log.horizon(), true, {});
        if (!why.empty())
            stopHere(why, true);
        noteInRecording("network: the keyboard passes to the " + std::string(netSideName(net.log.floor())) +
                        " after poll " + std::to_string(net.log.horizon()));
    }
    NetMessage m;
    m.kind = NetKind::Keys;
    m.horizon = net.log.horizon();
    m.handOver = handOver;
    m.keys.swap(net.pending);
    send(m);
    net.sentTo = m.horizon;
}

void handle(const NetMessage& m)
{
    switch (m.kind) {
    case NetKind::Keys: {
        // A watcher hears both players through the host, each while it holds the keyboard.
        const NetSide by = net.play.self == NetSide::Watcher ? net.log.floor() : peerOf(net.play.self);
        const std::string why = net.log.apply(by, m.horizon, m.handOver, m.keys);
        if (!why.empty())
            stopHere("the other side broke the rules of the game's log: " + why, true);
        if (m.logHash != net.log.hash())
            stopHere("the two logs of keys differ after poll " + std::to_string(m.horizon), true);
        if (m.handOver)
            noteInRecording("network: the keyboard passes to the " + std::string(netSideName(net.log.floor())) +
                            " after poll " + std::to_string(m.horizon));
        return;
    }
    case NetKind::Hash:
        if (net.hashes.size() >= mostWaitingHashes)
            stopHere("the other side sends state hashes far ahead of the game", true);
        net.hashes[m.poll] = m.stateHash;
        return;
    case NetKind::Ack:
        return;
    case NetKind::Bye:
        net.peerGone = true;
        net.peerEnd = m.end;
        net.peerReason = m.reason;
        return;
    case NetKind::Refuse:
        stopHere("the other side ended the link: " + m.reason, true);
    default:
        stopHere("the other side sent a message out of place", true);
    }
}

// Takes what has come, waiting up to `seconds` for a first message.
bool receive(double seconds)
{
    std::optional<NetMessage> m = net.play.port->receive(seconds);
    if (!m) {
        // After the other side's goodbye the link may close: that is no loss.
        const std::string failure = net.peerGone ? "" : net.play.port->failure();
        if (!failure.empty())
            stopHere("the link to the other side was lost: " + failure, true);
        return false;
    }
    handle(*m);
    return true;
}

void takeWaitingMessages()
{
    while (receive(0)) {
    }
}

// Waits in real time, the clock standing still, until the condition holds.
template <typename Condition>
void waitFor(Condition done, int64_t poll)
{
    auto lastWord = std::chrono::steady_clock::now();
    while (!done()) {
        if (receive(0.25)) {
            lastWord = std::chrono::steady_clock::now();
            continue;
        }
        if (net.peerGone)
            stopHere(net.peerEnd ? "the other side ended its run after poll " + std::to_string(net.log.horizon())
                                 : "the other side left: " + net.peerReason,
                     false);
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - lastWord).count() > longestSilence)
            stopHere("no word from the other side for a minute, at poll " + std::to_string(poll), true);
    }
}

// The side that decided the poll before sends its hash; everyone else compares it.
void checkState(int64_t poll, bool sender)
{
    const uint64_t mine = netStateHash(poll);
    char line[64];
    std::snprintf(line, sizeof line, "state at poll %lld: %016llx", (long long)poll, (unsigned long long)mine);
    noteInRecording(line);
    if (sender) {
        NetMessage m;
        m.kind = NetKind::Hash;
        m.poll = poll;
        m.stateHash = mine;
        send(m);
        return;
    }
    auto theirs = net.hashes.find(poll);
    if (theirs == net.hashes.end()) {
        // A watcher that joined late has not heard the hashes before it came.
        if (net.play.self == NetSide::Watcher)
            return;
        stopHere("the other side sent no state hash for poll " + std::to_string(poll), true);
    }
    const uint64_t other = theirs->second;
    net.hashes.erase(net.hashes.begin(), std::next(theirs));
    if (other != mine)
        stopHere("the two games went apart: their states differ at poll " + std::to_string(poll) +
                     " (the replays and a state dump are kept for a report)",
                 true);
}

// Who the log says decides the poll (once it is decided).
NetSide logHolder(int64_t poll)
{
    const std::vector<int64_t>& passes = net.log.handOvers();
    while (net.passesSeen < passes.size() && passes[net.passesSeen] < poll)
        ++net.passesSeen;
    return net.passesSeen % 2 == 0 ? NetSide::Host : NetSide::Guest;
}

std::string ownerKey(int64_t poll, bool check)
{
    const NetSide self = net.play.self;
    if (net.log.floor() != self) {
        // The keyboard comes with the other side's hand-over after the poll before.
        waitFor([&] { return net.log.floor() == self || net.log.horizon() >= poll; }, poll);
        if (net.log.horizon() >= poll)
            stopHere("the other side decided poll " + std::to_string(poll) + ", which is this side's", true);
    }
    if (check)
        checkState(poll, net.lastOwner == self);
    std::string key = sourcedKey(host().nextKey());
    if (key == extendedKey(Key::F10)) {
        notice("F10 (calibration) is not offered in a network game");
        key.clear();
    }
    if (!netRefusedKey(key).empty())
        key.clear();
    std::vector<ReplayKey> decided;
    if (!key.empty())
        decided.push_back({poll, key});
    const std::string why = net.log.apply(self, poll, false, decided);
    if (!why.empty())
        stopHere(why, true);
    if (!key.empty())
        net.pending.push_back({poll, key});
    if (!key.empty() || poll - net.sentTo >= pollsPerBatch)
        flush(false);
    takeWaitingMessages();
    if (net.peerGone)
        stopHere("the other side left: " + net.peerReason, false);
    net.ignoredNoticed = false;
    return key;
}

std::string followerKey(int64_t poll, NetSide owner, bool check)
{
    if (net.lastOwner == net.play.self) {
        // The game passed the turn: the keyboard goes after the poll before.
        if (check)
            checkState(poll, true);
        flush(true);
        check = false;
    }
    if (!net.play.keysWaitForTurn && !host().nextKey().empty() && !net.ignoredNoticed) {
        notice("the other side has the keyboard: keys typed here are ignored");
        net.ignoredNoticed = true;
    }
    waitFor([&] { return net.log.horizon() >= poll || net.log.floor() == net.play.self; }, poll);
    if (net.log.horizon() < poll)
        stopHere("the other side passed the keyboard at poll " + std::to_string(poll) +
                     ", where the game gives it to the " + netSideName(owner),
                 true);
    if (logHolder(poll) != owner)
        stopHere("the link gives poll " + std::to_string(poll) + " to the " + netSideName(logHolder(poll)) +
                     ", the game to the " + netSideName(owner),
                 true);
    if (check)
        checkState(poll, false);
    const std::vector<ReplayKey>& keys = net.log.keys();
    std::string key;
    // Past this side's own keys, decided while it owned the keyboard.
    while (net.nextLogKey < keys.size() && keys[net.nextLogKey].poll < poll)
        ++net.nextLogKey;
    if (net.nextLogKey < keys.size() && keys[net.nextLogKey].poll == poll)
        key = keys[net.nextLogKey++].key;
    // The computer on this side sees the other side's keys as a person's.
    sourcedKey(key);
    return key;
}

// The key of this poll, decided here or taken from the log.
std::string netPoll()
{
    const int64_t poll = replayPolls() + 1;
    if (poll == 1 && !net.play.recordingNote.empty())
        noteInRecording(net.play.recordingNote);
    if (poll == net.play.disturbAtPoll)
        setRandomSeed(randomSeed() ^ 0x5A5A);
    const NetSide owner = net.play.pollOwner ? net.play.pollOwner() : NetSide::Host;
    const bool check = poll % pollsPerCheck == 0 || owner != net.lastOwner;
    const std::string key =
        owner == net.play.self ? ownerKey(poll, check) : followerKey(poll, owner, check);
    net.lastOwner = owner;
    return key;
}

}  // namespace

void resetNetState()
{
    net = Net{};
}

void startNetPlay(const NetPlay& play, const ReplayStart& start, const std::string& program)
{
    net = Net{};
    net.active = true;
    net.play = play;
    net.start = start;
    net.program = program;
    net.log.begin(start, program);
    setKeyDecider(netPoll);
}

std::optional<NetStop> netStopped()
{
    return net.stopped;
}

bool netPlaying()
{
    return net.active;
}

uint64_t netStateHash(int64_t poll)
{
    std::string bytes = net.play.gameBytes ? net.play.gameBytes() : std::string();
    auto add = [&](const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); };
    const uint32_t seed = randomSeed();
    const double clock = host().virtualTime;
    add(&seed, sizeof seed);
    add(&clock, sizeof clock);
    add(&poll, sizeof poll);
    for (const auto& plane : vga.plane)
        add(plane, sizeof plane);
    const std::string digest = sha256(bytes);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | (unsigned char)digest[i];
    return value;
}

std::vector<NetMessage> netLogMessages()
{
    if (net.active && net.log.floor() == net.play.self && net.play.self != NetSide::Watcher)
        flush(false);
    // The log again, one batch to each holder's turn (or to the most a message holds).
    NetLog again;
    again.begin(net.start, net.program);
    std::vector<NetMessage> out;
    const std::vector<ReplayKey>& keys = net.log.keys();
    const std::vector<int64_t>& passes = net.log.handOvers();
    size_t k = 0;
    for (size_t segment = 0; segment <= passes.size(); ++segment) {
        const bool handOver = segment < passes.size();
        const int64_t end = handOver ? passes[segment] : net.log.horizon();
        do {
            NetMessage m;
            m.kind = NetKind::Keys;
            while (k < keys.size() && keys[k].poll <= end && m.keys.size() < netMostKeysInBatch)
                m.keys.push_back(keys[k++]);
            const bool whole = k == keys.size() || keys[k].poll > end;
            m.horizon = whole ? end : m.keys.back().poll;
            m.handOver = whole && handOver;
            again.apply(again.floor(), m.horizon, m.handOver, m.keys);
            m.logHash = again.hash();
            out.push_back(std::move(m));
            if (whole)
                break;
        } while (true);
    }
    return out;
}

void finishNetPlay(const ReplayEnd& end, double seconds)
{
    if (!net.active)
        return;
    net.active = false;
    setKeyDecider(nullptr);
    try {
        if (net.log.floor() == net.play.self && net.play.self != NetSide::Watcher && !net.peerGone)
            flush(false);
        // A game stopped by a failure tells the other side why, so both stop on it.
        NetMessage bye;
        bye.kind = net.failure.empty() ? NetKind::Bye : NetKind::Refuse;
        bye.reason = !net.failure.empty() ? net.failure.substr(0, netLongestReason)
                     : end.gameEnded     ? "the game ended"
                                         : "the run stopped";
        if (net.failure.empty())
            bye.end = end;
        send(bye);
        // A peer that broke the rules is not waited for.
        if (!net.failure.empty())
            seconds = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!net.peerGone && std::chrono::steady_clock::now() < deadline) {
            std::optional<NetMessage> m = net.play.port->receive(0.25);
            if (m && (m->kind == NetKind::Bye || m->kind == NetKind::Refuse))
                net.peerGone = true;
            if (!m && !net.play.port->failure().empty())
                break;
        }
    } catch (...) {
        // The run is over: a goodbye that cannot be said changes nothing of it.
    }
}
