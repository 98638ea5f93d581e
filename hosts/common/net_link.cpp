// The WebSocket link: every socket operation is asynchronous on one io_context, which runs
// only inside send and receive (from the game's polls and waits), so no thread is needed.
#include "hosts/common/net_link.h"

#ifndef _WIN32
#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#endif

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <vector>

#include "hosts/common/net_joining.h"
#include "platform/hmac.h"
#include "platform/program.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// A caller that has not answered the host's hello by then is let go.
constexpr double handshakeSeconds = 10;

std::string nonce()
{
    return hexBytes(randomToken(16));
}

// One WebSocket connection: frames read into the inbox, frames to write in the outbox.
struct Connection : std::enable_shared_from_this<Connection> {
    Connection(tcp::socket socket, NetSide self, const std::string& secret)
        : stream(std::move(socket)), channel(self, secret)
    {
        stream.read_message_max(netLargestMessage);
        // Small messages go out at once, not held back for the next acknowledgement.
        beast::error_code ignored;
        stream.next_layer().set_option(tcp::no_delay(true), ignored);
        stream.text(true);
    }
    websocket::stream<tcp::socket> stream;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    NetChannel channel;
    std::deque<std::string> inbox, outbox;
    bool writing = false, open = false, served = false, closing = false;
    std::string failed;           // "" while the connection is good
    std::string hostNonce;
    NetSide role = NetSide::Guest;
    Clock::time_point since = Clock::now();
    // The caller's side of the handshake: the hello comes, the join goes, the header comes.
    enum Stage { Connecting, AwaitingHello, AwaitingHeader, Joined } stage = Connecting;
    std::string guestNonce;
    // A watcher: how far it has the log (its first acknowledgement on this connection), and
    // whether it has been sent the rest from there; until then nothing else goes to it.
    bool acked = false, fed = false;
    int64_t ackedHorizon = 0, ackedPasses = 0;
    bool pictureSent = false;     // the title picture goes once to a connection

    void fail(const std::string& why)
    {
        if (failed.empty())
            failed = why;
    }

    // Closes the socket once what is written has gone (a refusal is read before the end).
    void closeWhenWritten()
    {
        closing = true;
        if (!writing && outbox.empty())
            close();
    }

    void close()
    {
        beast::error_code ignored;
        stream.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
        stream.next_layer().close(ignored);
    }

    void readNext()
    {
        auto self = shared_from_this();
        stream.async_read(buffer, [self](beast::error_code ec, size_t) {
            if (ec) {
                self->fail(ec == websocket::error::closed ? "the other side closed the link"
                           : ec == websocket::error::message_too_big
                               ? "the other side sent a message larger than " + std::to_string(netLargestMessage) +
                                     " bytes"
                               : ec.message());
                return;
            }
            self->inbox.push_back(beast::buffers_to_string(self->buffer.data()));
            self->buffer.consume(self->buffer.size());
            self->readNext();
        });
    }

    void write(const std::string& frame)
    {
        if (!failed.empty() || closing)
            return;
        outbox.push_back(frame);
        writeNext();
    }

    void writeNext()
    {
        if (writing || outbox.empty() || !open)
            return;
        writing = true;
        auto self = shared_from_this();
        stream.async_write(asio::buffer(outbox.front()), [self](beast::error_code ec, size_t) {
            self->writing = false;
            if (ec) {
                self->fail(ec.message());
                return;
            }
            self->outbox.pop_front();
            if (self->closing && self->outbox.empty())
                return self->close();
            self->writeNext();
        });
    }

    void sendMessage(const NetMessage& m) { write(channel.seal(m)); }

    void refuse(const std::string& why)
    {
        NetMessage m;
        m.kind = NetKind::Refuse;
        m.reason = why.substr(0, netLongestReason);
        sendMessage(m);
        fail(why);
    }
};

using ConnectionPtr = std::shared_ptr<Connection>;

// A non-loopback IPv4 address of this machine, for an invitation that others can use.
std::string localNetworkAddress()
{
#ifdef _WIN32
    // Windows has no getifaddrs: the addresses its resolver gives for the machine's name.
    asio::io_context io;
    boost::system::error_code failed;
    const auto found = tcp::resolver(io).resolve(tcp::v4(), asio::ip::host_name(failed), "", failed);
    for (const auto& entry : found)
        if (!entry.endpoint().address().is_loopback())
            return entry.endpoint().address().to_string();
    return "127.0.0.1";
#else
    ifaddrs* list = nullptr;
    std::string found = "127.0.0.1";
    if (getifaddrs(&list) != 0)
        return found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) && std::string(text).rfind("127.", 0) != 0) {
            found = text;
            break;
        }
    }
    freeifaddrs(list);
    return found;
#endif
}

}  // namespace

struct NetLink::State {
    asio::io_context io;
    NetSide self = NetSide::Host;
    Invitation invitation;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::vector<ConnectionPtr> callers, watchers;
    ConnectionPtr peer;               // the guest (host side) or the host
    bool peerFresh = false;           // a new connection to the other side, not yet told to the play
    ConnectionPtr dialing;            // guest, watcher: a connection on its way to the host
    Clock::time_point nextRedial;
    std::string lastRedialFailure;    // why the host would not take this guest back
    std::string broken;               // the other side broke the protocol: the link is over
    NetMessage joinedHeader;          // guest, watcher: the host's header, for the game's start
    std::deque<NetMessage> early;     // guest, watcher: read while the title picture came, for the play
    std::optional<ReplayStart> start;
    std::function<void(const std::string&)> notice;
    std::function<std::string()> titlePicture;   // host: the picture's bytes, for a caller that lacks it

    void say(const std::string& text)
    {
        if (notice)
            notice(text);
    }

    // Runs what is ready, then waits up to the deadline for one more thing to happen.
    void pump(Clock::time_point until)
    {
        io.poll();
        if (Clock::now() < until) {
            io.run_one_until(until);
            io.poll();
        }
        if (io.stopped())
            io.restart();
        serveCallers();
        serveWatchers();
        if (dialing && !peer)
            guestSteps(*dialing);
        redial();
    }

    void acceptNext()
    {
        acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor->is_open())
                return;
            if (!ec)
                greet(std::make_shared<Connection>(std::move(socket), NetSide::Host, invitation.secret));
            acceptNext();
        });
    }

    // A caller: its HTTP upgrade must ask for the room; then the hello.
    void greet(ConnectionPtr c)
    {
        callers.push_back(c);
        http::async_read(c->stream.next_layer(), c->buffer, c->request, [this, c](beast::error_code ec, size_t) {
            if (ec || c->request.target() != "/" + invitation.room || !websocket::is_upgrade(c->request)) {
                c->fail("a caller that did not ask for this game's room");
                return;
            }
            c->stream.async_accept(c->request, [c](beast::error_code ec2) {
                if (ec2) {
                    c->fail(ec2.message());
                    return;
                }
                c->open = true;
                c->buffer.consume(c->buffer.size());
                c->hostNonce = nonce();
                NetMessage hello;
                hello.kind = NetKind::Hello;
                hello.program = programVersion();
                hello.nonce = c->hostNonce;
                c->channel.setContext("");
                c->sendMessage(hello);
                c->channel.setContext(c->hostNonce);
                c->readNext();
            });
        });
    }

    void serveCallers()
    {
        for (size_t i = 0; i < callers.size();) {
            ConnectionPtr c = callers[i];
            // A join waits for the game's start (a host started again is still setting up
            // when its guest dials it again).
            if (c->failed.empty() && !c->inbox.empty() && start)
                answerJoin(c);
            const double age = std::chrono::duration<double>(Clock::now() - c->since).count();
            if (c->failed.empty() && age > handshakeSeconds && c->inbox.empty())
                c->refuse("no answer to the host's hello");
            if (!c->failed.empty() || c->served) {
                if (!c->failed.empty()) {
                    say("refused a caller: " + c->failed);
                    c->closeWhenWritten();
                }
                callers.erase(callers.begin() + long(i));
                continue;
            }
            ++i;
        }
    }

    // The caller's join: protocol, secret, version and role, in that order.
    void answerJoin(ConnectionPtr c)
    {
        const std::string bytes = c->inbox.front();
        c->inbox.pop_front();
        NetDecode d = c->channel.open(bytes);
        const std::string here = netVersionText(programVersion(), netProtocolVersion);
        if (d.peerProtocol != netProtocolVersion && d.peerProtocol != 0)
            return c->refuse("this host runs " + here + "; the caller runs " +
                             netVersionText(netProgramIn(bytes), d.peerProtocol));
        if (!d.message)
            return c->refuse(d.error.find("code does not match") != std::string::npos
                                 ? "the caller does not hold the invitation's secret"
                                 : "the caller's join does not read: " + d.error);
        const NetMessage& join = *d.message;
        if (join.kind != NetKind::Join)
            return c->refuse("the caller did not join");
        if (join.program != programVersion())
            return c->refuse("this host runs " + here + "; the caller runs " +
                             netVersionText(join.program, netProtocolVersion));

        c->role = join.role;
        c->channel.expectFrom(join.role);
        c->channel.setContext(c->hostNonce + join.nonce);
        NetMessage header;
        header.kind = NetKind::Header;
        header.program = programVersion();
        header.start = *start;
        c->sendMessage(header);
        c->served = true;
        if (join.role == NetSide::Watcher) {
            // It says how far it has the log (nothing, the first time) and gets the rest.
            watchers.push_back(c);
            say("a watcher joined (" + std::to_string(watchers.size()) + " watching)");
            return;
        }
        // Only a holder of the secret gets this far: the other player coming back after a
        // drop or a restart. The connection before is let go.
        if (peer) {
            peer->fail("replaced by a new connection");
            peer->close();
        }
        say(peer ? "the other player is back" : "the other player joined");
        peer = c;
        peerFresh = true;
    }

    // The title picture to a caller whose own is another one, a part to a message.
    void sendPicture(Connection& c)
    {
        if (c.pictureSent)
            return;
        c.pictureSent = true;
        std::string bytes = titlePicture ? titlePicture() : "";
        bytes.resize(std::min(bytes.size(), size_t(netLargestPicture)));
        NetMessage m;
        m.kind = NetKind::Picture;
        m.pictureSize = int64_t(bytes.size());
        for (size_t at = 0;; at += netPictureChunk) {
            m.pictureAt = int64_t(at);
            m.picture = bytes.substr(at, netPictureChunk);
            c.sendMessage(m);
            if (at + netPictureChunk >= bytes.size())
                break;
        }
    }

    // Watchers acknowledge, ask for the title picture and say goodbye; one that breaks a
    // rule is let go. One that said how far it has the log gets the rest once the log here
    // has it.
    void serveWatchers()
    {
        for (size_t i = 0; i < watchers.size();) {
            ConnectionPtr w = watchers[i];
            while (w->failed.empty() && !w->inbox.empty()) {
                NetDecode d = w->channel.open(w->inbox.front());
                w->inbox.pop_front();
                if (!d.message) {
                    w->refuse(d.error);
                } else if (d.message->kind == NetKind::Bye) {
                    w->fail("said goodbye");
                } else if (d.message->kind == NetKind::Picture && d.message->pictureSize == 0 && !w->acked) {
                    sendPicture(*w);
                } else if (d.message->kind != NetKind::Ack) {
                    w->refuse("a watcher sends only acknowledgements");
                } else if (!w->acked) {
                    w->acked = true;
                    w->ackedHorizon = d.message->horizon;
                    w->ackedPasses = d.message->passes;
                }
            }
            if (w->failed.empty() && w->acked && !w->fed)
                if (const auto log = netLogForWatcher(w->ackedHorizon, w->ackedPasses)) {
                    for (const NetMessage& m : *log)
                        w->sendMessage(m);
                    w->fed = true;
                }
            if (!w->failed.empty()) {
                say("a watcher left (" + w->failed + ")");
                w->closeWhenWritten();
                watchers.erase(watchers.begin() + long(i));
                continue;
            }
            ++i;
        }
    }

    std::string where() const { return invitation.address + ":" + std::to_string(invitation.port); }

    // Guest or watcher: a new connection to the host, its handshake run from pump (the
    // hello answered with the join, the header taken). Nothing, with why, when the host's
    // address does not resolve.
    ConnectionPtr dial(std::string& why)
    {
        tcp::resolver resolver(io);
        beast::error_code ec;
        auto endpoints = resolver.resolve(invitation.address, std::to_string(invitation.port), ec);
        if (ec) {
            why = "cannot find " + invitation.address + ": " + ec.message();
            return nullptr;
        }
        auto c = std::make_shared<Connection>(tcp::socket(io), self, invitation.secret);
        dialing = c;
        asio::async_connect(c->stream.next_layer(), endpoints, [this, c](beast::error_code e, const tcp::endpoint&) {
            if (e)
                return c->fail("cannot reach the game at " + where() + ": " + e.message());
            c->stream.async_handshake(invitation.address, "/" + invitation.room, [c](beast::error_code e2) {
                if (e2)
                    return c->fail("cannot reach the game: " + e2.message());
                beast::error_code ignored;
                c->stream.next_layer().set_option(tcp::no_delay(true), ignored);
                c->open = true;
                c->stage = Connection::AwaitingHello;
                c->channel.setContext("");
                c->readNext();
            });
        });
        return c;
    }

    // The caller's handshake, as far as the messages that came take it.
    void guestSteps(Connection& c)
    {
        const std::string here = netVersionText(programVersion(), netProtocolVersion);
        while (c.failed.empty() && !c.inbox.empty() && c.stage != Connection::Joined) {
            const std::string bytes = c.inbox.front();
            c.inbox.pop_front();
            if (c.stage == Connection::AwaitingHello) {
                NetDecode hello = c.channel.open(bytes);
                if (hello.peerProtocol != netProtocolVersion)
                    return c.fail("the host runs " + netVersionText(netProgramIn(bytes), hello.peerProtocol) +
                                  "; this program is " + here);
                if (!hello.message || hello.message->kind != NetKind::Hello)
                    return c.fail(hello.error.find("code does not match") != std::string::npos
                                      ? "the host does not hold this invitation's secret (is the invitation copied whole?)"
                                      : "the host's hello does not read: " + hello.error);
                c.hostNonce = hello.message->nonce;
                c.channel.setContext(c.hostNonce);
                if (hello.message->program != programVersion()) {
                    const std::string why = "the host runs " + netVersionText(hello.message->program, netProtocolVersion) +
                                            "; this program is " + here;
                    c.refuse(why);
                    c.closeWhenWritten();
                    return;
                }
                c.channel.expectFrom(NetSide::Host);
                c.guestNonce = nonce();
                NetMessage join;
                join.kind = NetKind::Join;
                join.program = programVersion();
                join.nonce = c.guestNonce;
                join.role = self;
                c.sendMessage(join);
                c.channel.setContext(c.hostNonce + c.guestNonce);
                c.stage = Connection::AwaitingHeader;
                continue;
            }
            NetDecode d = c.channel.open(bytes);
            if (!d.message) {
                // A refusal under the other context (the host did not take the join) still says why.
                NetDecode refusal = decodeNetMessage(bytes, invitation.secret, c.hostNonce);
                return c.fail(refusal.message && refusal.message->kind == NetKind::Refuse
                                  ? "the host refused: " + refusal.message->reason
                                  : "the host's answer does not read: " + d.error);
            }
            if (d.message->kind == NetKind::Refuse)
                return c.fail("the host refused: " + d.message->reason);
            if (d.message->kind != NetKind::Header)
                return c.fail("the host did not send the game's start");
            if (joinedHeader.kind == NetKind::Header &&
                (d.message->start.timeOfDay != joinedHeader.start.timeOfDay ||
                 d.message->start.settings != joinedHeader.start.settings ||
                 d.message->start.titleSha256 != joinedHeader.start.titleSha256))
                return c.fail("the host at " + where() + " plays another game now");
            joinedHeader = *d.message;
            c.stage = Connection::Joined;
        }
    }

    // The guest's (or a watcher's) link back to the host after a drop: a new connection every half second
    // until one has the handshake done; what the two sides have not heard of each other is
    // then sent again (the network play does that, told by reconnected).
    void redial()
    {
        if (self == NetSide::Host || !peer || peer->failed.empty())
            return;
        if (dialing) {
            guestSteps(*dialing);
            const bool stale = Clock::now() - dialing->since > std::chrono::seconds(3);
            if (dialing->stage == Connection::Joined) {
                // What the link before brought and the play has not read comes again
                // from where this side says it has the log.
                early.clear();
                peer = dialing;
                peerFresh = true;
                dialing.reset();
                say("the link to the host is back");
            } else if (!dialing->failed.empty() || stale) {
                // The host's own no (another game, another version) is final; a host out
                // of reach is tried again.
                const std::string& why = dialing->failed;
                if (netJoinRefusedForGood(why))
                    lastRedialFailure = why;
                dialing->close();
                dialing.reset();
                nextRedial = Clock::now() + std::chrono::milliseconds(500);
            }
            return;
        }
        if (Clock::now() < nextRedial)
            return;
        std::string why;
        if (!dial(why))
            nextRedial = Clock::now() + std::chrono::milliseconds(500);
    }

    // Runs until the condition holds or the deadline passes.
    template <typename Condition>
    bool runUntil(Condition done, Clock::time_point deadline)
    {
        while (!done()) {
            if (Clock::now() >= deadline)
                return false;
            pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
        }
        return true;
    }

    // Lets what is written go out before the link closes (a watcher far behind may take a
    // while), but not for ever.
    void drain(double seconds)
    {
        auto pending = [this] {
            auto busy = [](const ConnectionPtr& c) { return c && c->failed.empty() && (c->writing || !c->outbox.empty()); };
            if (busy(peer))
                return true;
            for (const ConnectionPtr& w : watchers)
                if (busy(w))
                    return true;
            return false;
        };
        runUntil([&] { return !pending(); },
                 Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
    }
};

NetLink::NetLink() : state(std::make_unique<State>()) {}

NetLink::~NetLink()
{
    state->drain(30);
    beast::error_code ignored;
    if (state->acceptor)
        state->acceptor->close(ignored);
    for (ConnectionPtr c : state->watchers)
        c->stream.next_layer().close(ignored);
    for (ConnectionPtr c : state->callers)
        c->stream.next_layer().close(ignored);
    if (state->peer)
        state->peer->stream.next_layer().close(ignored);
    state->io.poll();
}

std::unique_ptr<NetLink> NetLink::listen(const std::string& address, int port, std::string& why, const Invitation* again)
{
    std::unique_ptr<NetLink> link(new NetLink());
    State& s = *link->state;
    beast::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
        why = "cannot listen at " + address + ": not an IP address";
        return nullptr;
    }
    s.acceptor = std::make_unique<tcp::acceptor>(s.io);
    tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    s.acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        s.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        s.acceptor->bind(endpoint, ec);
    if (!ec)
        s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        why = "cannot listen at " + address + ":" + std::to_string(port) + ": " + ec.message();
        return nullptr;
    }
    s.invitation.address = ip.is_unspecified() ? localNetworkAddress() : address;
    s.invitation.port = s.acceptor->local_endpoint().port();
    s.invitation.room = again ? again->room : randomToken(8);
    s.invitation.secret = again ? again->secret : randomToken(24);
    s.acceptNext();
    return link;
}

std::string NetLink::invitation() const
{
    return formatInvitation(state->invitation);
}

bool NetLink::waitForGuest(const ReplayStart& start, double seconds, std::string& why)
{
    State& s = *state;
    s.notice = notice;
    s.titlePicture = titlePicture;
    s.start = start;
    // Ctrl+C or SIGTERM ends the wait too.
    const auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    if (!s.runUntil([&] { return s.peer || programEndRequested(); }, until) || !s.peer) {
        why = programEndRequested() ? "stopped while waiting for the other player"
                                    : "no one joined within " + std::to_string(int(seconds)) + " s";
        return false;
    }
    s.peer->channel.expectFrom(NetSide::Guest);
    return true;
}

std::unique_ptr<NetLink> NetLink::join(const Invitation& invitation, NetSide role, double seconds, NetMessage& header,
                                       std::string& why)
{
    std::unique_ptr<NetLink> link(new NetLink());
    State& s = *link->state;
    s.self = role;
    s.invitation = invitation;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    ConnectionPtr c = s.dial(why);
    if (!c)
        return nullptr;
    if (!s.runUntil([&] { return c->stage == Connection::Joined || !c->failed.empty(); }, deadline)) {
        why = "cannot reach the game at " + s.where() + ": no answer";
        return nullptr;
    }
    if (!c->failed.empty()) {
        why = c->failed;
        if (c->stage == Connection::AwaitingHeader || c->closing)
            s.drain(1);
        return nullptr;
    }
    header = s.joinedHeader;
    s.dialing.reset();
    s.peer = c;
    s.peerFresh = true;
    return link;
}

void NetLink::send(const NetMessage& message, bool toPeer, bool toWatchers)
{
    State& s = *state;
    // A new connection carries nothing before the play has heard of it (its first word
    // there is how far it has the log).
    if (toPeer && s.peer && !s.peerFresh)
        s.peer->sendMessage(message);
    if (toWatchers && s.self == NetSide::Host &&
        (message.kind == NetKind::Keys || message.kind == NetKind::Hash || message.kind == NetKind::Bye))
        for (ConnectionPtr& w : s.watchers)
            if (w->fed)
                w->sendMessage(message);
    s.io.poll();
}

std::optional<NetMessage> NetLink::receive(double seconds)
{
    State& s = *state;
    const auto until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    s.pump(Clock::now());
    // A message that came before the link went is still to be read.
    auto ready = [&] {
        return s.peerFresh || !s.broken.empty() || !s.early.empty() || (s.peer && !s.peer->inbox.empty());
    };
    for (;;) {
        while (!ready() && Clock::now() < until)
            s.pump(std::min(until, Clock::now() + std::chrono::milliseconds(50)));
        if (s.peerFresh || !s.broken.empty())
            return std::nullopt;
        if (!s.early.empty()) {
            NetMessage m = std::move(s.early.front());
            s.early.pop_front();
            return m;
        }
        if (!s.peer || s.peer->inbox.empty())
            return std::nullopt;
        NetDecode d = s.peer->channel.open(s.peer->inbox.front());
        s.peer->inbox.pop_front();
        if (!d.message) {
            s.peer->refuse("a message this program refuses: " + d.error);
            s.broken = "the other side sent a message this program refuses: " + d.error;
            s.drain(1);
            return std::nullopt;
        }
        // The guest asks for the title picture as it joins: the link answers that itself.
        if (s.self == NetSide::Host && d.message->kind == NetKind::Picture && d.message->pictureSize == 0) {
            s.sendPicture(*s.peer);
            continue;
        }
        // The guest's part of the log goes on to the watchers as the host takes it.
        if (s.self == NetSide::Host && (d.message->kind == NetKind::Keys || d.message->kind == NetKind::Hash))
            for (ConnectionPtr& w : s.watchers)
                if (w->fed)
                    w->sendMessage(*d.message);
        return d.message;
    }
}

bool NetLink::fetchTitlePicture(double seconds, std::string& picture, std::string& why)
{
    State& s = *state;
    NetMessage ask;
    ask.kind = NetKind::Picture;
    s.peer->sendMessage(ask);
    picture.clear();
    int64_t size = -1;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (;;) {
        if (!s.runUntil([&] { return !s.peer->inbox.empty() || !s.peer->failed.empty(); }, deadline)) {
            why = "the host's title picture did not come within " + std::to_string(int(seconds)) + " s";
            return false;
        }
        if (s.peer->inbox.empty()) {
            why = "the link to the host went before its title picture came: " + s.peer->failed;
            return false;
        }
        NetDecode d = s.peer->channel.open(s.peer->inbox.front());
        s.peer->inbox.pop_front();
        if (!d.message) {
            why = "the host's title picture does not read: " + d.error;
            return false;
        }
        // What the game sends meanwhile is for the play, once it begins.
        if (d.message->kind != NetKind::Picture) {
            s.early.push_back(std::move(*d.message));
            continue;
        }
        const NetMessage& part = *d.message;
        if (size < 0)
            size = part.pictureSize;
        if (part.pictureSize != size || part.pictureAt != int64_t(picture.size())) {
            why = "the host's title picture came in parts that do not fit together";
            return false;
        }
        picture += part.picture;
        if (int64_t(picture.size()) == size)
            return true;
    }
}

bool NetLink::reconnected()
{
    State& s = *state;
    const bool fresh = s.peerFresh;
    s.peerFresh = false;
    return fresh;
}

std::string NetLink::failure() const
{
    const State& s = *state;
    if (!s.broken.empty())
        return s.broken;
    // The host would not take this side back.
    if (!s.lastRedialFailure.empty())
        return s.lastRedialFailure;
    return "";
}

std::string NetLink::down() const
{
    const State& s = *state;
    if (!s.peer)
        return "the other side has not come";
    return s.peer->inbox.empty() && s.early.empty() ? s.peer->failed : "";
}

bool parseListenAddress(const std::string& text, std::string& address, int& port, std::string& why)
{
    const size_t colon = text.rfind(':');
    std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
    address = colon == std::string::npos ? "0.0.0.0" : text.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    const bool digits = !portText.empty() && portText.size() <= 5 &&
                        portText.find_first_not_of("0123456789") == std::string::npos;
    port = digits ? std::stoi(portText) : -1;
    if (port < 0 || port > 65535 || address.empty()) {
        why = "--host wants [ADDRESS:]PORT (a port of 0 to 65535), not " + text.substr(0, 60);
        return false;
    }
    return true;
}
