// The page's network link: the NetLink of hosts/common/net_link.h over the page's links
// (net.js, the browser's WebSocket), taken from the game's polls and waits as the keys
// are. A page cannot listen, so it only joins: as the guest or a watcher. Either dials
// again after its link drops until it is back, as the window's does.
#include "hosts/common/net_link.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>

#include "hosts/common/net_joining.h"

namespace {

using Clock = std::chrono::steady_clock;

EM_JS(int, webNetOpen, (const char* address), { return kessNet.open(UTF8ToString(address)); });
EM_JS(void, webNetSend, (int id, const char* bytes, int length), {
    kessNet.send(id, HEAPU8.slice(bytes, bytes + length));
});
EM_JS(int, webNetPeekLength, (int id), { return kessNet.peekLength(id); });
EM_JS(void, webNetTake, (int id, char* out), { HEAPU8.set(kessNet.take(id), out); });
EM_JS(int, webNetState, (int id), { return kessNet.state(id); });
EM_JS(int, webNetWhyLength, (int id), { return lengthBytesUTF8(kessNet.why(id)) + 1; });
EM_JS(void, webNetWhy, (int id, char* out, int size), { stringToUTF8(kessNet.why(id), out, size); });
EM_JS(void, webNetClose, (int id), { kessNet.close(id); });
EM_ASYNC_JS(void, webNetWait, (double milliseconds), { await kessNet.wait(milliseconds); });

enum LinkState { Connecting = 0, Open = 1, Closed = 2 };

// A link dialled that has not joined by then is given up and dialled again.
constexpr auto joinTimeout = std::chrono::seconds(3);
constexpr auto redialPause = std::chrono::milliseconds(500);

// One connection to the host: the page's link, and the join's handshake on it.
struct Dialled {
    int id = 0;
    NetJoining joining;
    std::string lost;                 // the link went before the join was done
    Clock::time_point since = Clock::now();
    Dialled(int id, const Invitation& invitation, NetSide role) : id(id), joining(invitation, role) {}
    // Why the join failed: the host's answer, else the link.
    std::string failure() const { return joining.failed().empty() ? lost : joining.failed(); }
};

std::string whyClosed(int id)
{
    std::string why(size_t(webNetWhyLength(id)), '\0');
    webNetWhy(id, why.data(), int(why.size()));
    why.resize(why.find('\0'));
    return why;
}

std::optional<std::string> takeMessage(int id)
{
    const int length = webNetPeekLength(id);
    if (length < 0)
        return std::nullopt;
    std::string bytes(size_t(length), '\0');
    webNetTake(id, bytes.data());
    return bytes;
}

void sendBytes(int id, const std::string& bytes)
{
    webNetSend(id, bytes.data(), int(bytes.size()));
}

std::string webSocketAddress(const Invitation& invitation)
{
    const bool v6 = invitation.address.find(':') != std::string::npos;
    return "ws://" + (v6 ? "[" + invitation.address + "]" : invitation.address) + ":" +
           std::to_string(invitation.port) + "/" + invitation.room;
}

}  // namespace

struct NetLink::State {
    NetSide self = NetSide::Guest;
    Invitation invitation;
    std::optional<Dialled> peer;      // the joined connection to the host
    std::optional<Dialled> dialing;   // a connection on its way back after a drop
    bool peerFresh = false;           // a new connection, not yet told to the play
    std::string peerDown;             // why the joined connection went ("" while it is up)
    std::string broken;               // the host broke the protocol: the link is over
    std::string refusedForGood;       // the host would not take this side back
    std::deque<NetMessage> early;     // read while the title picture came, for the play
    Clock::time_point nextRedial;
    NetMessage firstHeader;

    std::string where() const { return invitation.address + ":" + std::to_string(invitation.port); }

    Dialled dial() { return Dialled(webNetOpen(webSocketAddress(invitation).c_str()), invitation, self); }

    // The handshake as far as what came takes it: false once it failed (why in the join).
    bool handshake(Dialled& d)
    {
        while (!d.joining.joined() && d.joining.failed().empty()) {
            std::optional<std::string> bytes = takeMessage(d.id);
            if (!bytes)
                break;
            if (std::string answer = d.joining.take(*bytes); !answer.empty())
                sendBytes(d.id, answer);
        }
        if (d.failure().empty() && !d.joining.joined() && webNetState(d.id) == Closed)
            d.lost = "cannot reach the game at " + where() + ": " + whyClosed(d.id);
        return d.failure().empty();
    }

    // The link back after a drop: a new connection every half second until one has joined
    // the same game.
    void redial()
    {
        if (peerDown.empty() || !refusedForGood.empty())
            return;
        if (dialing) {
            const bool going = handshake(*dialing);
            if (going && dialing->joining.joined()) {
                const ReplayStart& again = dialing->joining.header().start;
                const ReplayStart& first = firstHeader.start;
                if (again.timeOfDay != first.timeOfDay || again.settings != first.settings ||
                    again.titleSha256 != first.titleSha256) {
                    refusedForGood = "the host at " + where() + " plays another game now";
                    webNetClose(dialing->id);
                    dialing.reset();
                    return;
                }
                // What the link before brought and the play has not read comes again from
                // where this side says it has the log.
                early.clear();
                webNetClose(peer->id);
                peer.emplace(std::move(*dialing));
                dialing.reset();
                peerDown.clear();
                peerFresh = true;
                return;
            }
            if (!going || Clock::now() - dialing->since > joinTimeout) {
                const std::string why = dialing->failure();
                if (netJoinRefusedForGood(why))
                    refusedForGood = why;
                webNetClose(dialing->id);
                dialing.reset();
                nextRedial = Clock::now() + redialPause;
            }
            return;
        }
        if (Clock::now() >= nextRedial)
            dialing.emplace(dial());
    }

    // What has come, and the state of the links.
    void pump()
    {
        if (peer && peerDown.empty() && webNetPeekLength(peer->id) < 0 && webNetState(peer->id) == Closed)
            peerDown = whyClosed(peer->id);
        redial();
    }

    bool ready() const
    {
        return peerFresh || !broken.empty() || !early.empty() || (peer && webNetPeekLength(peer->id) >= 0);
    }

    // The next message of the joined connection, waiting until `until`; nothing when none
    // came or the link is over (broken says why).
    std::optional<NetMessage> next(Clock::time_point until)
    {
        pump();
        while (!ready() && Clock::now() < until) {
            const double left = std::chrono::duration<double, std::milli>(until - Clock::now()).count();
            webNetWait(std::min(left, 50.0));
            pump();
        }
        if (!ready() || peerFresh || !broken.empty())
            return std::nullopt;
        if (!early.empty()) {
            NetMessage m = std::move(early.front());
            early.pop_front();
            return m;
        }
        NetDecode d = peer->joining.channel().open(*takeMessage(peer->id));
        if (!d.message) {
            NetMessage refuse;
            refuse.kind = NetKind::Refuse;
            refuse.reason = ("a message this program refuses: " + d.error).substr(0, netLongestReason);
            sendBytes(peer->id, peer->joining.channel().seal(refuse));
            broken = "the other side sent a message this program refuses: " + d.error;
            return std::nullopt;
        }
        return d.message;
    }
};

NetLink::NetLink() : state(std::make_unique<State>()) {}

NetLink::~NetLink()
{
    if (state->peer)
        webNetClose(state->peer->id);
    if (state->dialing)
        webNetClose(state->dialing->id);
}

std::unique_ptr<NetLink> NetLink::listen(const std::string&, int, std::string& why, const Invitation*)
{
    why = "a page cannot host a game: host it with kessomar2 or kessomar2-headless, and join it here";
    return nullptr;
}

std::string NetLink::invitation() const
{
    return "";
}

bool NetLink::waitForGuest(const ReplayStart&, double, std::string& why)
{
    why = "a page cannot host a game";
    return false;
}

std::unique_ptr<NetLink> NetLink::join(const Invitation& invitation, NetSide role, double seconds,
                                       NetMessage& header, std::string& why)
{
    std::unique_ptr<NetLink> link(new NetLink());
    State& s = *link->state;
    s.self = role;
    s.invitation = invitation;
    Dialled d = s.dial();
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (s.handshake(d) && !d.joining.joined()) {
        if (Clock::now() >= deadline) {
            why = "cannot reach the game at " + s.where() + ": no answer";
            webNetClose(d.id);
            return nullptr;
        }
        webNetWait(100);
    }
    if (!d.joining.joined()) {
        why = d.failure();
        webNetClose(d.id);
        return nullptr;
    }
    header = d.joining.header();
    s.firstHeader = header;
    s.peer.emplace(std::move(d));
    s.peerFresh = true;
    return link;
}

void NetLink::send(const NetMessage& message, bool toPeer, bool)
{
    State& s = *state;
    // A new connection carries nothing before the play has heard of it (its first word
    // there is how far it has the log).
    if (toPeer && s.peer && s.peerDown.empty() && !s.peerFresh)
        sendBytes(s.peer->id, s.peer->joining.channel().seal(message));
}

std::optional<NetMessage> NetLink::receive(double seconds)
{
    return state->next(Clock::now() +
                       std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

// Asks the host for its title picture and puts its parts together; what the game sends
// meanwhile waits for the play.
bool NetLink::fetchTitlePicture(double seconds, std::string& picture, std::string& why)
{
    State& s = *state;
    NetMessage ask;
    ask.kind = NetKind::Picture;
    send(ask);
    picture.clear();
    int64_t size = -1;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::deque<NetMessage> meanwhile;
    for (;;) {
        std::optional<NetMessage> m = s.next(deadline);
        if (!m) {
            why = !s.broken.empty()        ? s.broken
                  : !s.peerDown.empty()    ? "the link to the host went before its title picture came: " + s.peerDown
                                           : "the host's title picture did not come within " +
                                              std::to_string(int(seconds)) + " s";
            return false;
        }
        if (m->kind != NetKind::Picture) {
            meanwhile.push_back(std::move(*m));
            continue;
        }
        if (size < 0)
            size = m->pictureSize;
        if (m->pictureSize != size || m->pictureAt != int64_t(picture.size())) {
            why = "the host's title picture came in parts that do not fit together";
            return false;
        }
        picture += m->picture;
        if (int64_t(picture.size()) == size) {
            s.early.insert(s.early.end(), meanwhile.begin(), meanwhile.end());
            return true;
        }
    }
}

bool NetLink::reconnected()
{
    const bool fresh = state->peerFresh;
    state->peerFresh = false;
    return fresh;
}

std::string NetLink::failure() const
{
    const State& s = *state;
    if (!s.broken.empty())
        return s.broken;
    return s.refusedForGood;
}

std::string NetLink::down() const
{
    const State& s = *state;
    if (!s.peer)
        return "the other side has not come";
    return webNetPeekLength(s.peer->id) < 0 && s.early.empty() ? s.peerDown : "";
}

bool parseListenAddress(const std::string&, std::string&, int&, std::string& why)
{
    why = "a page cannot host a game";
    return false;
}
