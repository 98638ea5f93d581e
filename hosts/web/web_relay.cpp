// The page's relay link: the match's rules (hosts/common/relay_match.h) over the page's
// connection to the relay (relay.js on nats.ws). The page waits on the relay through the
// browser's event loop (each wait a call that suspends the game until the answer), so the
// link reads as the window's does: publish and wait for the acknowledgement, an ordered
// reading of the stream from a number on, the invite codes in their bucket.
#include "hosts/web/web_relay.h"

#include "hosts/common/relay_link.h"

#include <emscripten.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "platform/replay.h"

// Each call answers 0 when it went, else the length of why not; relay.answer then holds
// why, or else what the call gave back.
EM_JS(int, webRelayAnswerLength, (), { return kessRelay.answer.length; });
EM_JS(void, webRelayAnswer, (char* out), {
    const text = kessRelay.answer;
    for (let i = 0; i < text.length; i++)
        HEAPU8[out + i] = text.charCodeAt(i) & 255;
});
EM_ASYNC_JS(int, webRelayConnect, (int watcher), {
    const failed = await kessRelay.connect(watcher ? "watcher" : "player");
    return failed.length;
});
EM_ASYNC_JS(int, webRelayOpenBucket, (const char* name, double ttl, int replicas, double valueBytes), {
    const failed = await kessRelay.openBucket(UTF8ToString(name), ttl, replicas, valueBytes);
    return failed.length;
});
EM_ASYNC_JS(int, webRelayBindBucket, (const char* name), {
    const failed = await kessRelay.bindBucket(UTF8ToString(name));
    return failed.length;
});
EM_ASYNC_JS(int, webRelayKeyValue, (const char* key), {
    const failed = await kessRelay.keyValue(UTF8ToString(key));
    return failed.length;
});
EM_ASYNC_JS(int, webRelayCreateKey, (const char* key, const char* value), {
    const failed = await kessRelay.createKey(UTF8ToString(key), UTF8ToString(value));
    return failed.length;
});
EM_ASYNC_JS(int, webRelayUpdateKey, (const char* key, const char* value, double revision), {
    const failed = await kessRelay.updateKey(UTF8ToString(key), UTF8ToString(value), revision);
    return failed.length;
});
EM_ASYNC_JS(int, webRelayAddStream,
            (const char* name, const char* subject, double keepSeconds, double messageBytes, double matchBytes,
             double duplicateSeconds, int replicas), {
    const failed = await kessRelay.addStream(UTF8ToString(name), UTF8ToString(subject), keepSeconds, messageBytes,
                                             matchBytes, duplicateSeconds, replicas);
    return failed.length;
});
EM_ASYNC_JS(int, webRelayLastSequence, (const char* stream), {
    const failed = await kessRelay.lastSequence(UTF8ToString(stream));
    return failed.length;
});
EM_ASYNC_JS(int, webRelayLastMessage, (const char* stream, const char* subject), {
    const failed = await kessRelay.lastMessage(UTF8ToString(stream), UTF8ToString(subject));
    return failed.length;
});
// The match's messages: a link of the page's (net.js), as the direct link's are.
EM_JS(int, webMatchOpen, (const char* address), { return kessNet.open(UTF8ToString(address)); });
EM_JS(void, webMatchSend, (int id, const char* bytes, int length), {
    kessNet.send(id, HEAPU8.slice(bytes, bytes + length));
});
EM_JS(int, webMatchPeekLength, (int id), { return kessNet.peekLength(id); });
EM_JS(void, webMatchTake, (int id, char* out), { HEAPU8.set(kessNet.take(id), out); });
EM_JS(int, webMatchState, (int id), { return kessNet.state(id); });
EM_JS(void, webMatchWhy, (int id), { kessRelay.answer = kessNet.why(id); });
EM_JS(void, webMatchClose, (int id), { kessNet.close(id); });
EM_ASYNC_JS(void, webMatchWait, (double milliseconds), { await kessNet.wait(milliseconds); });
EM_JS(int, webRelayUserLength, (), { return lengthBytesUTF8(kessRelay.user()); });
EM_JS(void, webRelayUser, (char* out, int size), { stringToUTF8(kessRelay.user(), out, size); });
EM_JS(int, webRelayState, (), { return kessRelay.state(); });
EM_JS(void, webRelayClose, (), { kessRelay.close(); });

namespace {

std::string relayAnswer()
{
    std::string text(size_t(webRelayAnswerLength()), '\0');
    webRelayAnswer(text.data());
    return text;
}

std::string relayUser()
{
    std::string text(size_t(webRelayUserLength()) + 1, '\0');
    webRelayUser(text.data(), int(text.size()));
    text.resize(text.size() - 1);
    return text;
}

// "" when the call went, else why not.
std::string failed(int result)
{
    return result == 0 ? "" : relayAnswer();
}

}  // namespace

EM_JS(void, webShowRelayInvitation, (const char* code), { kessRelayPage.showInvitation(UTF8ToString(code)); });

std::string relayPlan(const std::string& hostParameter, NetOptions& net)
{
    // The page has one relay, the one its site's relay.json names.
    const char* const siteRelay = "relay.json";
    if (!hostParameter.empty()) {
        if (hostParameter != "relay")
            return "?host= takes relay: a page hosts a match through its site's relay only";
        if (net.mode != NetOptions::None)
            return "?host=, ?join= and ?watch= go one at a time";
        net.mode = NetOptions::Host;
        net.relay = siteRelay;
        return "";
    }
    if (net.mode == NetOptions::None || net.where.find("://") != std::string::npos)
        return "";
    const std::string typed = net.where.rfind("relay#", 0) == 0 ? net.where.substr(6) : net.where;
    std::string why;
    if (canonicalInviteCode(typed, why).empty())
        return "?join= and ?watch= take an invitation ws://ADDRESS:PORT/ROOM#SECRET or relay#CODE: " + why;
    net.where = typed;
    net.relay = siteRelay;
    return "";
}

void showRelayInvitation(const std::string& code)
{
    webShowRelayInvitation(code.c_str());
}

// The page has one relay: the site's (relay.json), and no key file.
bool parseRelayUrls(const std::string& text, RelayAccess& access, std::string&)
{
    access.urls = {text};
    return true;
}

bool readRelayKey(const std::string&, RelayAccess&, std::string& why)
{
    why = "the page takes the relay's key from its own field";
    return false;
}

struct RelayLink::State : RelayReading {
    bool connected = false;
    int link = 0;   // the match's messages (0: not read yet)

    ~State()
    {
        if (link)
            webMatchClose(link);
        if (connected)
            webRelayClose();
    }

    bool connect(NetSide role, std::string& why)
    {
        why = failed(webRelayConnect(role == NetSide::Watcher));
        if (!why.empty()) {
            why = "cannot reach the relay: " + why;
            return false;
        }
        connected = true;
        return true;
    }

    // Reads the match from the stream's message after the last one read, and waits until
    // the relay took the reader.
    bool subscribe(std::string& why)
    {
        link = webMatchOpen(("relay:" + match.stream() + " " + readSubject() + " " + std::to_string(readTo + 1)).c_str());
        while (webMatchState(link) == 0)
            webMatchWait(50);
        if (webMatchState(link) != 1) {
            webMatchWhy(link);
            why = relayAnswer();
            return false;
        }
        return true;
    }

    // Takes what has come, waiting until the deadline for one message. Each comes as
    // "NUMBER SUBJECT\n" and its bytes.
    void pump(RelayReading::Clock::time_point until) override
    {
        while (broken.empty()) {
            for (int length; (length = webMatchPeekLength(link)) >= 0;) {
                std::string frame(size_t(length), '\0');
                webMatchTake(link, frame.data());
                const size_t space = frame.find(' '), end = frame.find('\n');
                if (space == std::string::npos || end == std::string::npos || space > end)
                    continue;
                take(std::strtoull(frame.c_str(), nullptr, 10), frame.substr(space + 1, end - space - 1),
                     frame.substr(end + 1));
            }
            if (webMatchState(link) == 2 && broken.empty()) {
                webMatchWhy(link);
                broken = relayAnswer();
            }
            const auto now = RelayReading::Clock::now();
            if (now >= until || !inbox.empty() || !broken.empty())
                return;
            webMatchWait(double(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count()) + 1);
        }
    }

    // Published in order, each once the relay took the one before; a message the relay
    // does not take ends the link (pump says why).
    bool publish(const Outgoing& out, std::string&) override
    {
        const std::string frame = out.subject + " " + out.id + "\n" + out.bytes;
        webMatchSend(link, frame.data(), int(frame.size()));
        return true;
    }
};

RelayLink::RelayLink() : state(std::make_unique<State>())
{
    state->notice = &notice;
}

RelayLink::~RelayLink() = default;

std::unique_ptr<RelayLink> RelayLink::host(const RelayAccess&, const RelayLimits& limits, std::string& why)
{
    std::unique_ptr<RelayLink> link(new RelayLink());
    State& s = *link->state;
    s.self = NetSide::Host;
    if (!s.connect(NetSide::Host, why))
        return nullptr;
    why = failed(webRelayOpenBucket(relayStore::codesBucket, double(limits.codeSeconds), relayStore::replicas,
                                    double(relayStore::codeValueBytes)));
    if (!why.empty()) {
        why = "the relay keeps no invite codes: " + why;
        return nullptr;
    }

    // The cap: matches opened with this key in the bucket's lifetime of a key.
    const std::string holderKey = relayStore::holderKey(relayUser());
    for (int attempt = 0;; ++attempt) {
        why = failed(webRelayKeyValue(holderKey.c_str()));
        const std::string entry = why.empty() ? relayAnswer() : "";
        const size_t space = entry.find(' ');
        const double revision = space == std::string::npos ? 0 : std::atof(entry.c_str());
        const int count = space == std::string::npos ? 0 : std::atoi(entry.c_str() + space + 1);
        if (count >= limits.matchesPerHolder) {
            why = "this relay key has opened " + std::to_string(count) + " matches lately, the most it may; try again later";
            return nullptr;
        }
        const std::string value = std::to_string(count + 1);
        why = failed(revision > 0 ? webRelayUpdateKey(holderKey.c_str(), value.c_str(), revision)
                                  : webRelayCreateKey(holderKey.c_str(), value.c_str()));
        if (why.empty())
            break;
        if (attempt >= 5) {
            why = "cannot count this key's matches on the relay: " + why;
            return nullptr;
        }
    }

    // A code no match has now.
    for (int attempt = 0;; ++attempt) {
        std::string ignored;
        s.useMatch(canonicalInviteCode(newInviteCode(), ignored));
        const std::string value = "opened " + std::to_string(std::time(nullptr));
        why = failed(webRelayCreateKey(s.match.codeKey().c_str(), value.c_str()));
        if (why.empty())
            break;
        if (attempt >= 5) {
            why = "cannot keep an invite code on the relay: " + why;
            return nullptr;
        }
    }

    why = failed(webRelayAddStream(s.match.stream().c_str(), s.match.subject(NetSide::Watcher).c_str(),
                                   double(limits.keepSeconds), double(relayStore::messageBytes),
                                   double(relayStore::matchBytes), double(relayStore::duplicateSeconds),
                                   relayStore::replicas));
    if (!why.empty()) {
        why = "cannot open a match on the relay: " + why;
        return nullptr;
    }
    if (!s.subscribe(why))
        return nullptr;
    return link;
}

std::string RelayLink::invitation() const
{
    return state->code.substr(0, 5) + "-" + state->code.substr(5);
}

bool RelayLink::waitForGuest(const ReplayStart& start, double seconds, std::string& why)
{
    return state->waitForGuest(start, seconds, why);
}

std::unique_ptr<RelayLink> RelayLink::join(const RelayAccess&, const std::string& typed, NetSide role, double seconds,
                                           NetMessage& header, std::string& why)
{
    const std::string code = canonicalInviteCode(typed, why);
    if (code.empty())
        return nullptr;
    std::unique_ptr<RelayLink> link(new RelayLink());
    State& s = *link->state;
    s.self = role;
    s.useMatch(code);
    if (!s.connect(role, why))
        return nullptr;

    why = failed(webRelayLastSequence(s.match.stream().c_str()));
    if (!why.empty()) {
        why = "cannot find the match on the relay: " + why;
        return nullptr;
    }
    const std::string last = relayAnswer();
    if (last == "none") {
        why = "the relay has no match with the code " + typed.substr(0, 20);
        return nullptr;
    }
    s.joinedAt = uint64_t(std::atof(last.c_str()));

    if (role == NetSide::Guest) {
        // A guest that comes back goes on with its numbers where its last message left them.
        if (failed(webRelayLastMessage(s.match.stream().c_str(), s.match.subject(NetSide::Guest).c_str())).empty())
            s.sent = s.numberOf(relayAnswer(), NetSide::Guest);
        // A new guest joins while the code is valid (its host writes it again while it
        // waits); one that comes back to its match is not turned away.
        why = failed(webRelayBindBucket(relayStore::codesBucket));
        if (why.empty())
            why = failed(webRelayKeyValue(s.match.codeKey().c_str()));
        if ((!why.empty() || relayAnswer().empty()) && s.sent == 0) {
            why = "the invite code " + typed.substr(0, 20) + " has expired";
            return nullptr;
        }
        why.clear();
    }
    if (!s.subscribe(why) || !s.awaitHeader(seconds, why))
        return nullptr;
    header = *s.header;
    return link;
}

// A page that hosted and was loaded again starts a new match.
std::unique_ptr<RelayLink> RelayLink::resume(const RelayAccess&, const std::string&, double, NetMessage&,
                                             std::string& why)
{
    why = "the page does not take up a match it hosted before";
    return nullptr;
}

void RelayLink::send(const NetMessage& message, bool toPeer, bool)
{
    state->sendForPlay(message, toPeer);
}

std::optional<NetMessage> RelayLink::receive(double seconds)
{
    return state->receiveForPlay(seconds);
}

bool RelayLink::reconnected()
{
    return state->takeReconnected();
}

std::string RelayLink::failure() const
{
    const State& s = *state;
    if (!s.broken.empty())
        return s.broken;
    if (s.connected && webRelayState() == 2)
        return "the relay is out of reach";
    return "";
}

std::string RelayLink::down() const
{
    const State& s = *state;
    if (s.connected && webRelayState() == 1)
        return "the relay's node went; looking for another";
    return s.waitingFor();
}

bool RelayLink::publishBytes(NetSide side, const std::string& bytes, std::string&)
{
    std::string why;
    return state->publish({state->match.subject(side), bytes, "raw-" + randomToken(12)}, why);
}

uint64_t RelayLink::streamSequence() const
{
    return state->readTo;
}

std::string RelayLink::connectedUrl() const
{
    return "";
}
