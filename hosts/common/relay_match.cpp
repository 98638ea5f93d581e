// The relay's rules for a match, apart from what carries its bytes: invite codes, the
// names and secret derived from them, and the checks on every message read.
#include "hosts/common/relay_match.h"

#include <algorithm>
#include <random>

#include "platform/hmac.h"
#include "platform/program.h"
#include "platform/replay.h"

namespace {

const char inviteAlphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
constexpr size_t inviteLength = 10;
constexpr int derivationRounds = 2000;

// Many rounds of HMAC over the code, for one purpose.
std::string derived(const std::string& code, const std::string& purpose)
{
    std::string u = hmacSha256(code, "kessomar2 relay " + purpose);
    std::string sum = u;
    for (int i = 1; i < derivationRounds; ++i) {
        u = hmacSha256(code, u);
        for (size_t b = 0; b < sum.size(); ++b)
            sum[b] = char(sum[b] ^ u[b]);
    }
    return hexBytes(sum);
}

}  // namespace

std::string newInviteCode()
{
    std::random_device source;
    const unsigned size = sizeof inviteAlphabet - 1;
    std::string code;
    while (code.size() < inviteLength) {
        const unsigned value = source();
        if (value < 0xFFFFFFFFu - 0xFFFFFFFFu % size)
            code += inviteAlphabet[value % size];
    }
    return code.substr(0, 5) + "-" + code.substr(5);
}

std::string canonicalInviteCode(const std::string& typed, std::string& why)
{
    std::string code;
    for (char c : typed) {
        if (c == '-' || c == ' ')
            continue;
        const char upper = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
        if (upper == '\0' || std::string(inviteAlphabet).find(upper) == std::string::npos || code.size() >= inviteLength) {
            why = "an invite code is " + std::to_string(inviteLength) + " letters and digits such as " + newInviteCode();
            return "";
        }
        code += upper;
    }
    if (code.size() != inviteLength) {
        why = "an invite code is " + std::to_string(inviteLength) + " letters and digits such as " + newInviteCode();
        return "";
    }
    return code;
}

std::string RelayMatch::subject(NetSide side) const
{
    return "kess.m." + name + (side == NetSide::Host ? ".host" : side == NetSide::Guest ? ".guest" : ".*");
}

RelayMatch relayMatchOf(const std::string& code)
{
    RelayMatch match;
    match.name = derived(code, "match").substr(0, 32);
    match.secret = derived(code, "secret");
    return match;
}

void RelayReading::useMatch(const std::string& canonicalCode)
{
    code = canonicalCode;
    match = relayMatchOf(code);
    context = "relay " + match.name;
}

std::string RelayReading::readSubject() const
{
    return match.subject(self == NetSide::Host && !resumed ? NetSide::Guest
                         : self == NetSide::Guest           ? NetSide::Host
                                                            : NetSide::Watcher);
}

void RelayReading::take(uint64_t sequence, const std::string& subject, const std::string& bytes)
{
    if (sequence <= readTo)
        return;   // read before the reader was made again
    readTo = sequence;
    const NetSide side = subject == match.subject(NetSide::Host) ? NetSide::Host : NetSide::Guest;
    NetDecode d = decodeNetMessage(bytes, match.secret, context);
    if (!d.message) {
        // Anyone with the players' key may write here; what does not hold the code is
        // not the other side's, and the game goes on without it.
        say("refused a message on the relay (" + d.error + ")");
        return;
    }
    NetMessage& m = *d.message;
    if (m.from != side || m.from == NetSide::Watcher) {
        broken = "the relay gave a message from the " + std::string(netSideName(m.from)) + " as the " +
                 netSideName(side) + "'s";
        return;
    }
    if (m.seq != heard[side] + 1) {
        broken = "the relay gave the " + std::string(netSideName(side)) + "'s message " + std::to_string(m.seq) +
                 " where " + std::to_string(heard[side] + 1) + " was due";
        return;
    }
    heard[side] = m.seq;
    if (!header) {
        if (side != NetSide::Host || m.kind != NetKind::Header)
            broken = "the match on the relay does not begin with the host's header";
        else
            header = m;
        return;
    }
    // What came before this side joined (or, started again, came back) was played.
    const bool history = sequence <= joinedAt && self != NetSide::Watcher;
    if (side == NetSide::Host && m.kind == NetKind::Bye)
        ended = true;
    if (side == self) {
        // A host started again reads its own greeting back: what the guest says
        // after it may answer it.
        greeted = greeted || m.kind == NetKind::Hello;
        return;
    }
    const bool greeting = m.kind == NetKind::Join || m.kind == NetKind::Hello;
    if (greeting && (self == NetSide::Watcher || m.program != programVersion()))
        return;
    if (history) {
        guestCame = guestCame || m.kind == NetKind::Join;
        return;
    }
    if (self == NetSide::Host && m.kind == NetKind::Join) {
        // The guest came, or came back; to a host started again, the guest's join
        // after the host's greeting answers it.
        if (awaitingAnswer && !greeted)
            return;
        say(guestCame ? "the other player is back" : "the other player joined");
        guestCame = true;
        awaitingAnswer = false;
        peerFresh = true;
        return;
    }
    // A host started again leaves aside what the guest sent before it heard of it (the
    // guest sends the log again once both said how far they have it).
    if (self == NetSide::Host && awaitingAnswer)
        return;
    if (self == NetSide::Guest && m.kind == NetKind::Hello) {
        // The host started again: the guest answers, then says how far it has the log.
        say("the other player is back");
        std::string why;
        if (!sendJoin(why))
            broken = why;
        peerFresh = true;
        return;
    }
    if (greeting)
        return;
    if (self == NetSide::Watcher) {
        // The host's goodbye ends the game for its watchers, as over a direct link;
        // acknowledgements are between the players.
        if (side == NetSide::Guest && (m.kind == NetKind::Bye || m.kind == NetKind::Ack))
            return;
        if (m.kind == NetKind::Keys) {
            if (m.horizon < heardHorizon || (m.horizon == heardHorizon && m.logHash == heardLogHash))
                return;
            heardHorizon = m.horizon;
            heardLogHash = m.logHash;
        }
    }
    inbox.push_back(std::move(m));
}

RelayReading::Outgoing RelayReading::seal(NetMessage message)
{
    message.from = self;
    message.seq = ++sent;
    Outgoing out;
    out.subject = match.subject(self);
    out.bytes = encodeNetMessage(message, match.secret, context);
    out.id = std::string(netSideName(self)) + "-" + std::to_string(message.seq);
    return out;
}

bool RelayReading::sendJoin(std::string& why)
{
    NetMessage m;
    m.kind = self == NetSide::Host ? NetKind::Hello : NetKind::Join;
    m.program = programVersion();
    m.nonce = hexBytes(randomToken(16));
    m.role = NetSide::Guest;
    return sendMessage(m, why);
}

bool RelayReading::waitForGuest(const ReplayStart& start, double seconds, std::string& why)
{
    if (!resumed) {
        NetMessage first;
        first.kind = NetKind::Header;
        first.program = programVersion();
        first.start = start;
        if (!sendMessage(first, why))
            return false;
        header = first;
        heard[NetSide::Host] = sent;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (!guestCame && broken.empty() && Clock::now() < deadline && !programEndRequested())
        pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
    if (!broken.empty()) {
        why = broken;
        return false;
    }
    if (programEndRequested()) {
        why = "stopped while waiting for the other player";
        return false;
    }
    if (!guestCame) {
        why = "no one joined within " + std::to_string(int(seconds)) + " s";
        return false;
    }
    return true;
}

uint64_t RelayReading::numberOf(const std::string& bytes, NetSide side) const
{
    NetDecode d = decodeNetMessage(bytes, match.secret, context);
    return d.message && d.message->from == side ? d.message->seq : 0;
}

bool RelayReading::awaitHeader(double seconds, std::string& why)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (!header && broken.empty() && Clock::now() < deadline)
        pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
    if (!broken.empty() || !header) {
        why = !broken.empty() ? broken : "the match on the relay has not started";
        return false;
    }
    const std::string here = "Kessomar II " + std::string(programVersion());
    if (header->program != programVersion()) {
        why = "the host runs Kessomar II " + header->program + "; this program is " + here;
        return false;
    }
    if (self == NetSide::Guest && !sendJoin(why))
        return false;
    peerFresh = true;
    return true;
}

void RelayReading::sendForPlay(const NetMessage& message, bool toPeer)
{
    // One message on the stream reaches the other side and every watcher; what is held
    // back from the other side (until it said how far it is) is sent again after, and
    // watchers read it then. Nothing goes before the play has heard of the link (its first
    // word is how far it has the log), as over a direct link. Watchers write nothing.
    if (!toPeer || peerFresh || self == NetSide::Watcher || !broken.empty())
        return;
    std::string why;
    if (!sendMessage(message, why))
        broken = why;
}

std::optional<NetMessage> RelayReading::receiveForPlay(double seconds)
{
    pump(Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000)));
    if (inbox.empty() || peerFresh)
        return std::nullopt;
    NetMessage m = std::move(inbox.front());
    inbox.pop_front();
    return m;
}

bool RelayReading::takeReconnected()
{
    const bool fresh = peerFresh;
    peerFresh = false;
    return fresh;
}

std::string RelayReading::waitingFor() const
{
    if (self == NetSide::Host && !guestCame)
        return "the other side has not come";
    return "";
}
