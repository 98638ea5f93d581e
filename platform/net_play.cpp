// The keyboard poll of a network game: the owner decides and sends, the follower waits for
// the log and takes its keys, both check the state hashes.
#include "platform/net_play.h"

#include <algorithm>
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
// Hashes that may wait for their poll (a side that comes back after a restart gets all of
// them at once: hours of play); a peer that sends more is broken.
constexpr size_t mostWaitingHashes = 1 << 17;
// A follower further behind the log than this runs its clock faster to catch up.
constexpr int64_t followerMargin = 10;

using Clock = std::chrono::steady_clock;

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
    // A new link: what this side decides waits in the log until the other side said how
    // far it has it (its acknowledgement), and is then sent from there.
    bool awaitingAck = false;
    bool linkedBefore = false;        // a link came up before (the next is a return)
    bool peerAcked = false;           // the other side said how far it has the log
    bool downNoticed = false;
    // How far the other side had the log when the link last came up: a side that started
    // again replays up to there, its own old keys included, before it plays live.
    int64_t peerHistory = 0;
    std::map<int64_t, uint64_t> sentHashes;   // this side's hashes, sent again after a drop
    Clock::time_point lastWord = Clock::now();
    int64_t poll = 0;                 // the poll being decided
    NetStats stats;
    std::FILE* trace = nullptr;       // the benchmark's trace (NetPlay::tracePath)
    std::optional<NetMessage> bye;    // said once the run ended
    bool liveTraced = false;
};

Net net;

void trace(const char* what, int64_t poll, double seconds = -1)
{
    if (!net.trace)
        return;
    if (seconds < 0)
        seconds = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
    std::fprintf(net.trace, "%s %lld %.6f\n", what, (long long)poll, seconds);
}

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
    if (message.kind == NetKind::Hash)
        net.sentHashes[message.poll] = message.stateHash;
    if (message.kind == NetKind::Keys) {
        net.stats.keyMessages += message.keys.empty() ? 0 : 1;
        net.stats.heartbeats += message.keys.empty() ? 1 : 0;
    }
    // On a new link the other side gets it with the rest, once it said how far it is.
    const bool held = net.awaitingAck && (message.kind == NetKind::Keys || message.kind == NetKind::Hash);
    net.play.port->send(message, !held, true);
}

// How far this side has the log.
void sendAck()
{
    NetMessage m;
    m.kind = NetKind::Ack;
    m.horizon = net.log.horizon();
    m.passes = int64_t(net.log.handOvers().size());
    m.logHash = net.log.hash();
    net.play.port->send(m, true, false);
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
        trace("pass", net.log.horizon());
    }
    NetMessage m;
    m.kind = NetKind::Keys;
    m.horizon = net.log.horizon();
    m.handOver = handOver;
    m.keys.swap(net.pending);
    send(m);
    net.sentTo = m.horizon;
    trace("sent", m.horizon);
}

void handle(const NetMessage& m)
{
    switch (m.kind) {
    case NetKind::Keys: {
        // A watcher hears both players through the host, each while it holds the keyboard;
        // so does a side that started again, up to where the other side had the log.
        const bool history = net.play.self == NetSide::Watcher || m.horizon <= net.peerHistory;
        const NetSide by = history ? net.log.floor() : peerOf(net.play.self);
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
        // A watcher hears how far the host had the log when it came: it replays up to there.
        if (net.play.self == NetSide::Watcher) {
            net.peerAcked = true;
            net.awaitingAck = false;
            net.peerHistory = std::max(net.peerHistory, m.horizon);
            return;
        }
        if (net.awaitingAck) {
            // The first word on a new link: send again what the other side lacks (what
            // this side decided goes to the watchers first, as it would have). A side
            // that started again has decided nothing yet: the log comes from the other.
            if (net.log.floor() == net.play.self && (net.peerAcked || !net.play.resumed))
                flush(false);
            net.peerAcked = true;
            net.awaitingAck = false;
            net.peerHistory = m.horizon;
            for (const auto& [poll, hash] : net.sentHashes)
                if (poll > m.horizon) {
                    NetMessage h;
                    h.kind = NetKind::Hash;
                    h.poll = poll;
                    h.stateHash = hash;
                    h.logHash = net.log.hash();
                    net.play.port->send(h, true, false);
                }
            for (const NetMessage& k : netLogMessagesAfter(m.horizon, m.passes))
                net.play.port->send(k, true, false);
            if (net.bye)
                net.play.port->send(*net.bye, true, false);
        }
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
// A new link to the other side: say how far this side has the log, and hold back what it
// decides until the other side has said the same.
void linkCameUp()
{
    if (net.linkedBefore) {
        ++net.stats.resumes;
        trace("back", net.poll);
        notice("the link to the other side is back");
        noteInRecording("network: the link is back at poll " + std::to_string(net.poll));
    }
    net.linkedBefore = true;
    net.downNoticed = false;
    net.awaitingAck = true;
    net.lastWord = Clock::now();
    sendAck();
}

bool receive(double seconds)
{
    if (net.play.port->reconnected())
        linkCameUp();
    std::optional<NetMessage> m = net.play.port->receive(seconds);
    if (net.play.port->reconnected())
        linkCameUp();
    if (!m) {
        // After the other side's goodbye the link may close: that is no loss.
        const std::string failure = net.peerGone ? "" : net.play.port->failure();
        if (!failure.empty())
            stopHere("the link to the other side was lost: " + failure, true);
        if (!net.downNoticed && !net.peerGone && !net.play.port->down().empty()) {
            net.downNoticed = true;
            notice("the link to the other side is down (" + net.play.port->down() + "): waiting for it to come back");
            noteInRecording("network: the link went down at poll " + std::to_string(net.poll));
        }
        return false;
    }
    net.lastWord = Clock::now();
    handle(*m);
    return true;
}

void takeWaitingMessages()
{
    while (receive(0)) {
    }
}

// The other side was gone past the grace period and the computer takes its part: the
// game goes on here alone.
void computerTakesOver(int64_t poll)
{
    const NetSide other = peerOf(net.play.self);
    notice(std::string("the computer takes the ") + netSideName(other) + "'s part");
    noteInRecording(std::string("network: the ") + netSideName(other) + " was gone; the computer takes its part at poll " +
                    std::to_string(poll));
    net.active = false;
    setKeyDecider(nullptr);
    if (net.play.computerTakesOver)
        net.play.computerTakesOver(other);
}

// Waits in real time, the clock standing still, until the condition holds. False when the
// other side stayed silent past the grace period and the computer took its part.
template <typename Condition>
bool waitFor(Condition done, int64_t poll)
{
    const auto started = Clock::now();
    net.lastWord = std::max(net.lastWord, started);
    while (!done()) {
        if (receive(0.25))
            continue;
        if (net.peerGone)
            stopHere(net.peerEnd ? "the other side ended its run after poll " + std::to_string(net.log.horizon())
                                 : "the other side left: " + net.peerReason,
                     false);
        const double silent = std::chrono::duration<double>(Clock::now() - net.lastWord).count();
        if (silent <= net.play.graceSeconds)
            continue;
        const std::string gone = "no word from the other side for " + std::to_string(int(silent)) + " s, at poll " +
                                 std::to_string(poll);
        switch (net.play.whenGone) {
        case NetGone::Wait:
            notice(gone + ": still waiting");
            net.lastWord = Clock::now();
            break;
        case NetGone::Computer:
            notice(gone);
            computerTakesOver(poll);
            return false;
        case NetGone::End:
            stopHere(gone, true);
        }
    }
    net.stats.waitSeconds += std::chrono::duration<double>(Clock::now() - started).count();
    return true;
}

// The side that decided the poll before sends its hash; everyone else compares it.
void checkState(int64_t poll, bool sender)
{
    const uint64_t mine = netStateHash(poll);
    char line[64];
    std::snprintf(line, sizeof line, "state at poll %lld: %016llx", (long long)poll, (unsigned long long)mine);
    noteInRecording(line);
    // Replaying what was decided before a restart: the other side compared it then, and
    // compares what it kept of this side's hashes now.
    const bool history = poll <= net.peerHistory && net.log.horizon() >= poll;
    if (sender && history) {
        net.sentHashes[poll] = mine;
        return;
    }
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
        // A watcher that joined late has not heard the hashes before it came, nor a side
        // that started again those its old self sent.
        if (net.play.self == NetSide::Watcher || history)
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

// A poll this side decides alone, once the computer took the other side's part.
std::string localKey()
{
    return sourcedKey(host().nextKey());
}

std::string ownerKey(int64_t poll, bool check)
{
    const NetSide self = net.play.self;
    if (net.log.floor() != self) {
        // The keyboard comes with the other side's hand-over after the poll before.
        const auto waited = Clock::now();
        if (!waitFor([&] { return net.log.floor() == self || net.log.horizon() >= poll; }, poll))
            return localKey();
        trace("stall", poll, std::chrono::duration<double>(Clock::now() - waited).count());
        if (net.log.horizon() >= poll)
            stopHere("the other side decided poll " + std::to_string(poll) + ", which is this side's", true);
    }
    if (check)
        checkState(poll, net.lastOwner == self);
    std::string key = localKey();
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
    const int64_t heartbeat = net.play.heartbeatPolls > 0 ? net.play.heartbeatPolls : pollsPerBatch;
    if (!key.empty() || poll - net.sentTo >= heartbeat)
        flush(false);
    takeWaitingMessages();
    if (net.peerGone)
        stopHere("the other side left: " + net.peerReason, false);
    net.ignoredNoticed = false;
    return key;
}

// The key the log holds: the owner's, or (replaying after a restart) this side's own from
// before, which its computer is asked for again so that it stays in step.
std::string followerKey(int64_t poll, NetSide owner, bool check, bool replaying)
{
    if (!replaying && net.lastOwner == net.play.self && net.log.floor() == net.play.self &&
        net.log.horizon() == poll - 1) {
        // The game passed the turn: the keyboard goes after the poll before (unless the log
        // has it, or is to have it, replayed after a restart).
        if (check)
            checkState(poll, true);
        flush(true);
        check = false;
    }
    if (!replaying && !net.play.keysWaitForTurn && !host().nextKey().empty() && !net.ignoredNoticed) {
        notice("the other side has the keyboard: keys typed here are ignored");
        net.ignoredNoticed = true;
    }
    if (!waitFor([&] { return net.log.horizon() >= poll || (!replaying && net.log.floor() == net.play.self); },
                 poll))
        return localKey();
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
    if (!replaying)
        trace("took", poll);
    const std::vector<ReplayKey>& keys = net.log.keys();
    std::string key;
    // Past this side's own keys, decided while it owned the keyboard.
    while (net.nextLogKey < keys.size() && keys[net.nextLogKey].poll < poll)
        ++net.nextLogKey;
    if (net.nextLogKey < keys.size() && keys[net.nextLogKey].poll == poll)
        key = keys[net.nextLogKey++].key;
    // The computer on this side sees the other side's keys as a person's. Replaying its own
    // from before a restart, this side's keys are asked for again and left, so that a key
    // script and the computer go on from where they were.
    if (owner == net.play.self)
        localKey();
    else
        sourcedKey(key);
    // The owner hears how far this side has come now and then.
    if (poll % pollsPerCheck == 0)
        sendAck();
    return key;
}

// The key of this poll, decided here or taken from the log.
std::string netPoll()
{
    const int64_t poll = replayPolls() + 1;
    net.poll = poll;
    if (poll == 1 && !net.play.recordingNote.empty())
        noteInRecording(net.play.recordingNote);
    if (poll == net.play.disturbAtPoll)
        setRandomSeed(randomSeed() ^ 0x5A5A);
    const NetSide owner = net.play.pollOwner ? net.play.pollOwner() : NetSide::Host;
    const bool check = poll % pollsPerCheck == 0 || owner != net.lastOwner;
    // Started again: nothing is decided before the other side says how far the game went.
    if (net.play.resumed && !net.peerAcked && !waitFor([] { return net.peerAcked; }, poll))
        return localKey();
    const bool replaying = poll <= net.peerHistory;
    if (!replaying && net.peerHistory > 0 && !net.liveTraced && net.log.horizon() >= net.peerHistory) {
        net.liveTraced = true;
        trace("live", poll);
    }
    const std::string key = owner == net.play.self && !replaying ? ownerKey(poll, check)
                                                                 : followerKey(poll, owner, check, replaying);
    net.lastOwner = owner;
    return key;
}

}  // namespace

void resetNetState()
{
    if (net.trace)
        std::fclose(net.trace);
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
    if (!play.tracePath.empty())
        net.trace = std::fopen(play.tracePath.c_str(), "a");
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

std::optional<std::vector<NetMessage>> netLogForWatcher(int64_t horizon, int64_t passesHeld)
{
    // A watcher may hold more than a side that started again has had back yet.
    if (!net.play.port || (net.play.resumed && (!net.peerAcked || net.log.horizon() < net.peerHistory)) ||
        net.log.horizon() < horizon || int64_t(net.log.handOvers().size()) < passesHeld)
        return std::nullopt;
    if (net.active && net.log.floor() == net.play.self && net.play.self != NetSide::Watcher)
        flush(false);
    std::vector<NetMessage> messages(1);
    messages[0].kind = NetKind::Ack;
    messages[0].horizon = net.log.horizon();
    messages[0].passes = int64_t(net.log.handOvers().size());
    messages[0].logHash = net.log.hash();
    for (NetMessage& m : netLogMessagesAfter(horizon, passesHeld))
        messages.push_back(std::move(m));
    if (net.bye)
        messages.push_back(*net.bye);
    return messages;
}

std::vector<NetMessage> netLogMessagesAfter(int64_t horizon, int64_t passesHeld)
{
    return net.log.messagesAfter(horizon, passesHeld);
}

double netClockSpeed()
{
    if (!net.active || net.poll > net.log.horizon())
        return 1;
    const int64_t behind = net.log.horizon() - net.poll;
    return behind > followerMargin ? std::min(64.0, 1.0 + double(behind) / followerMargin) : 1;
}

NetStats netStats()
{
    return net.stats;
}

void finishNetPlay(const ReplayEnd& end, double seconds)
{
    if (!net.active)
        return;
    net.active = false;
    setKeyDecider(nullptr);
    char line[160];
    std::snprintf(line, sizeof line, "network: %lld batches of keys and %lld heartbeats sent, %lld returns of the link, %.3f s waiting",
                  (long long)net.stats.keyMessages, (long long)net.stats.heartbeats, (long long)net.stats.resumes,
                  net.stats.waitSeconds);
    noteInRecording(line);
    if (net.trace) {
        std::fclose(net.trace);
        net.trace = nullptr;
    }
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
        net.bye = bye;
        // A peer that broke the rules is not waited for. A link that comes back meanwhile
        // gets the rest of the log and the goodbye again.
        if (!net.failure.empty())
            seconds = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!net.peerGone && std::chrono::steady_clock::now() < deadline) {
            if (!receive(0.25) && !net.play.port->failure().empty())
                break;
        }
    } catch (...) {
        // The run is over: a goodbye that cannot be said changes nothing of it.
    }
}
