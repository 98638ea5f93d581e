// The relay link over the NATS C client. Publishing waits for JetStream's acknowledgement
// (each message with an id, so that one sent again after a node went is stored once);
// reading is an ordered consumer of the match's stream, made again from the last message
// taken whenever the client reconnects.
#include "hosts/common/relay_link.h"
#include "hosts/common/relay_stream.h"

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>
#include <cstdlib>

#include "platform/hmac.h"
#include "platform/program.h"
#include "platform/replay.h"

using Clock = std::chrono::steady_clock;

namespace {

// A publish that JetStream has not acknowledged is sent again (same id) for this long,
// which covers a node going and the client finding another.
constexpr double publishSeconds = 20;
// The client pings its node this often and leaves it after this many pings unanswered: a
// node cut off by the network (no error, only silence) is left within a few seconds.
constexpr int pingMilliseconds = 1000;
constexpr int pingsUnanswered = 3;

std::string natsError(natsStatus status)
{
    const char* text = nats_GetLastError(nullptr);
    return text && *text ? text : natsStatus_GetText(status);
}

int64_t nanoseconds(double seconds)
{
    return int64_t(seconds * 1e9);
}

}  // namespace

bool parseRelayUrls(const std::string& text, RelayAccess& access, std::string& why)
{
    access.urls.clear();
    size_t from = 0;
    while (from <= text.size()) {
        const size_t comma = std::min(text.find(',', from), text.size());
        const std::string url = text.substr(from, comma - from);
        const bool scheme = url.rfind("nats://", 0) == 0 || url.rfind("tls://", 0) == 0;
        const bool plain = url.find_first_of(" \t\r\n@") == std::string::npos;
        if (!scheme || !plain || url.size() < 8 || url.size() > 200) {
            why = "--relay wants nats://HOST:PORT or tls://HOST:PORT addresses, separated by commas (the key "
                  "comes from the file KESS_RELAY_KEY names), not " + url.substr(0, 60);
            return false;
        }
        access.urls.push_back(url);
        from = comma + 1;
    }
    if (access.urls.size() > 16) {
        why = "--relay takes at most 16 addresses";
        return false;
    }
    return true;
}

bool readRelayKey(const std::string& path, RelayAccess& access, std::string& why)
{
    std::ifstream in(path);
    if (!in || !std::getline(in, access.user) || !std::getline(in, access.password) || access.user.empty()) {
        why = "cannot read the relay's key (a user and a password, one a line) from " + path.substr(0, 200);
        return false;
    }
    return true;
}

struct RelayLink::State : RelayReading {
    natsConnection* connection = nullptr;
    jsCtx* js = nullptr;
    natsSubscription* sub = nullptr;
    kvStore* codes = nullptr;               // host: the bucket of invite codes
    Clock::time_point refreshAt{};          // host: when the code is written again
    Clock::duration codeLife{};             // the bucket's lifetime of a code
    std::atomic<bool> renewRead{false};

    ~State()
    {
        if (sub)
            natsSubscription_Destroy(sub);
        if (codes)
            kvStore_Destroy(codes);
        if (js)
            jsCtx_Destroy(js);
        if (connection) {
            natsConnection_FlushTimeout(connection, 2000);
            natsConnection_Destroy(connection);
        }
    }

    static void reconnectedCallback(natsConnection*, void* closure)
    {
        static_cast<State*>(closure)->renewRead = true;
    }

    // The relay's refusals come apart from the call that caused them.
    std::atomic<bool> refusedByRelay{false};
    static void errorCallback(natsConnection*, natsSubscription*, natsStatus status, void* closure)
    {
        if (status == NATS_NOT_PERMITTED)
            static_cast<State*>(closure)->refusedByRelay = true;
    }

    bool connect(const RelayAccess& access, std::string& why)
    {
        natsOptions* options = nullptr;
        std::vector<const char*> urls;
        for (const std::string& url : access.urls)
            urls.push_back(url.c_str());
        natsStatus s = natsOptions_Create(&options);
        if (s == NATS_OK)
            s = natsOptions_SetServers(options, urls.data(), int(urls.size()));
        if (s == NATS_OK && !access.user.empty())
            s = natsOptions_SetUserInfo(options, access.user.c_str(), access.password.c_str());
        if (s == NATS_OK)
            s = natsOptions_SetTimeout(options, 3000);
        if (s == NATS_OK)
            s = natsOptions_SetMaxReconnect(options, 240);
        if (s == NATS_OK)
            s = natsOptions_SetReconnectWait(options, 250);
        if (s == NATS_OK)
            s = natsOptions_SetPingInterval(options, pingMilliseconds);
        if (s == NATS_OK)
            s = natsOptions_SetMaxPingsOut(options, pingsUnanswered);
        if (s == NATS_OK)
            s = natsOptions_SetReconnectedCB(options, reconnectedCallback, this);
        if (s == NATS_OK)
            s = natsOptions_SetErrorHandler(options, errorCallback, this);
        if (s == NATS_OK)
            s = natsConnection_Connect(&connection, options);
        jsOptions jsOptions;
        jsOptions_Init(&jsOptions);
        jsOptions.Wait = 10000;   // a busy cluster may take seconds to make a stream or a reader
        if (s == NATS_OK)
            s = natsConnection_JetStream(&js, connection, &jsOptions);
        natsOptions_Destroy(options);
        if (s != NATS_OK) {
            why = "cannot reach the relay at " + access.urls.front() + (access.urls.size() > 1 ? " or its other nodes" : "") +
                  ": " + natsError(s);
            return false;
        }
        return true;
    }

    // The match of a code as typed, on the relay: its names, and how far its stream is now
    // (what came before is not for this side's game).
    bool openMatch(const RelayAccess& access, const std::string& typed, std::string& why)
    {
        const std::string canonical = canonicalInviteCode(typed, why);
        if (canonical.empty())
            return false;
        useMatch(canonical);
        if (!connect(access, why))
            return false;
        jsStreamInfo* info = nullptr;
        jsErrCode err = jsErrCode(0);
        const natsStatus st = js_GetStreamInfo(&info, js, match.stream().c_str(), nullptr, &err);
        if (st != NATS_OK) {
            why = err == JSStreamNotFoundErr ? "the relay has no match with the code " + typed.substr(0, 20)
                                             : "cannot find the match on the relay: " + natsError(st);
            return false;
        }
        joinedAt = info->State.LastSeq;
        jsStreamInfo_Destroy(info);
        return true;
    }

    // Reads the match from the stream's message after the last one read.
    bool subscribe(std::string& why)
    {
        if (sub) {
            natsSubscription_Destroy(sub);
            sub = nullptr;
        }
        jsSubOptions options;
        jsSubOptions_Init(&options);
        const std::string stream = match.stream();
        options.Stream = stream.c_str();
        options.Ordered = true;
        // The node's heartbeat to the reader every second (the client's default is 5 s): a
        // reader left on a node that went is noticed and made again sooner.
        options.Config.Heartbeat = int64_t(1000000000);
        options.Config.DeliverPolicy = js_DeliverByStartSequence;
        options.Config.OptStartSeq = readTo + 1;
        const std::string subject = readSubject();
        jsErrCode code = jsErrCode(0);
        const natsStatus s = js_SubscribeSync(&sub, js, subject.c_str(), nullptr, &options, &code);
        if (s != NATS_OK) {
            why = "cannot read the match on the relay: " + natsError(s);
            sub = nullptr;
            return false;
        }
        return true;
    }

    // One message of the stream, with its number there and its subject.
    void take(natsMsg* msg)
    {
        jsMsgMetaData* meta = nullptr;
        if (natsMsg_GetMetaData(&meta, msg) != NATS_OK)
            return;
        const uint64_t sequence = meta->Sequence.Stream;
        jsMsgMetaData_Destroy(meta);
        RelayReading::take(sequence, natsMsg_GetSubject(msg),
                           std::string(natsMsg_GetData(msg), size_t(natsMsg_GetDataLength(msg))));
    }

    // Host: the codes' bucket, kept for writing the code again within its lifetime.
    void useCodes(kvStore* kv)
    {
        codes = kv;
        codeLife = std::chrono::hours(1);
        kvStatus* status = nullptr;
        if (kvStore_Status(&status, kv) == NATS_OK && kvStatus_TTL(status) > 0)
            codeLife = std::chrono::nanoseconds(kvStatus_TTL(status));
        kvStatus_Destroy(status);
    }

    // Host: writes its code again before the bucket lets it go, so that a guest can join
    // however long the host waits. A relay that does not take it is asked again soon.
    void refreshCode()
    {
        if (!codes || Clock::now() < refreshAt)
            return;
        uint64_t written = 0;
        const std::string value = "opened " + std::to_string(std::time(nullptr));
        const bool kept = kvStore_PutString(&written, codes, match.codeKey().c_str(), value.c_str()) == NATS_OK;
        refreshAt = Clock::now() + (kept ? codeLife / 3 : std::chrono::seconds(1));
    }

    // Takes what has come, waiting until the deadline for one message.
    void pump(Clock::time_point until) override
    {
        while (broken.empty()) {
            if (self == NetSide::Host && !guestCame)
                refreshCode();
            if (renewRead.exchange(false)) {
                std::string why;
                if (!subscribe(why))
                    renewRead = true;
            }
            if (!sub)
                return;
            int pending = 0, bytes = 0;
            natsSubscription_GetPending(sub, &pending, &bytes);
            const auto now = Clock::now();
            if (pending <= 0 && (now >= until || !inbox.empty()))
                return;
            const int64_t wait =
                pending > 0 ? 1
                            : std::max<int64_t>(1, std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count());
            natsMsg* msg = nullptr;
            const natsStatus s = natsSubscription_NextMsg(&msg, sub, std::min<int64_t>(wait, 50));
            if (s == NATS_OK) {
                take(msg);
                natsMsg_Destroy(msg);
            } else if (s != NATS_TIMEOUT) {
                // The consumer is gone (its node went, or it fell behind): read again from
                // the last message taken.
                renewRead = true;
                if (Clock::now() >= until)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    // The relay said this key may not do that.
    bool notPermitted(natsStatus s)
    {
        if (refusedByRelay.exchange(false))
            return true;
        const char* last = nullptr;
        natsConnection_GetLastError(connection, &last);
        return s == NATS_NOT_PERMITTED || (last && std::string(last).find("ermission") != std::string::npos);
    }

    bool publish(const std::string& subject, const std::string& bytes, const std::string& id, std::string& why)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(publishSeconds * 1000));
        jsPubOptions options;
        jsPubOptions_Init(&options);
        options.MsgId = id.c_str();
        options.MaxWait = 2000;
        options.ExpectStream = nullptr;
        for (;;) {
            jsPubAck* ack = nullptr;
            jsErrCode code = jsErrCode(0);
            const natsStatus s = js_Publish(&ack, js, subject.c_str(), bytes.data(), int(bytes.size()), &options, &code);
            jsPubAck_Destroy(ack);
            if (s == NATS_OK)
                return true;
            // A refusal is final; no answer (a node going, the stream choosing its new
            // leader) is tried again until the deadline.
            const bool retry = s == NATS_TIMEOUT || s == NATS_NO_RESPONDERS || s == NATS_CONNECTION_DISCONNECTED ||
                               s == NATS_NO_SERVER || s == NATS_IO_ERROR;
            if (!retry || notPermitted(s) || Clock::now() >= deadline) {
                why = "the relay did not take a message: " + natsError(s);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    // The number of a side's last message on the match's stream (0: none).
    uint64_t lastNumber(NetSide side)
    {
        natsMsg* last = nullptr;
        jsErrCode err = jsErrCode(0);
        uint64_t number = 0;
        if (js_GetLastMsg(&last, js, match.stream().c_str(), match.subject(side).c_str(), nullptr, &err) == NATS_OK) {
            number = numberOf(std::string(natsMsg_GetData(last), size_t(natsMsg_GetDataLength(last))), side);
            natsMsg_Destroy(last);
        }
        return number;
    }

    bool publish(const Outgoing& out, std::string& why) override
    {
        return publish(out.subject, out.bytes, out.id, why);
    }
};

RelayLink::RelayLink() : state(std::make_unique<State>())
{
    state->notice = &notice;
}

RelayLink::~RelayLink() = default;

std::unique_ptr<RelayLink> RelayLink::host(const RelayAccess& access, const RelayLimits& limits, std::string& why)
{
    std::unique_ptr<RelayLink> link(new RelayLink());
    State& s = *link->state;
    s.self = NetSide::Host;
    if (!s.connect(access, why))
        return nullptr;

    // The codes' bucket: made by the first host, each key gone codeSeconds after it was written.
    kvStore* kv = nullptr;
    natsStatus st = js_KeyValue(&kv, s.js, relayStore::codesBucket);
    if (st != NATS_OK) {
        kvConfig config;
        kvConfig_Init(&config);
        config.Bucket = relayStore::codesBucket;
        config.History = 1;
        config.TTL = nanoseconds(double(limits.codeSeconds));
        config.MaxValueSize = relayStore::codeValueBytes;
        config.Replicas = relayStore::replicas;
        config.StorageType = js_FileStorage;
        // A cluster that has just started may not know all its nodes yet.
        const auto until = Clock::now() + std::chrono::seconds(15);
        while ((st = js_CreateKeyValue(&kv, s.js, &config)) != NATS_OK && !s.notPermitted(st) && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    if (st != NATS_OK) {
        why = "the relay keeps no invite codes: " + natsError(st);
        return nullptr;
    }
    s.useCodes(kv);

    // The cap: matches opened with this key in the bucket's lifetime of a key.
    const std::string holderKey = relayStore::holderKey(access.user);
    for (int attempt = 0;; ++attempt) {
        kvEntry* entry = nullptr;
        st = kvStore_Get(&entry, kv, holderKey.c_str());
        const uint64_t revision = st == NATS_OK ? kvEntry_Revision(entry) : 0;
        const int count = st == NATS_OK ? std::atoi(kvEntry_ValueString(entry)) : 0;
        kvEntry_Destroy(entry);
        if (count >= limits.matchesPerHolder) {
            why = "this relay key has opened " + std::to_string(count) + " matches lately, the most it may; try again later";
            return nullptr;
        }
        const std::string value = std::to_string(count + 1);
        uint64_t written = 0;
        st = revision ? kvStore_UpdateString(&written, kv, holderKey.c_str(), value.c_str(), revision)
                      : kvStore_CreateString(&written, kv, holderKey.c_str(), value.c_str());
        if (st == NATS_OK)
            break;
        if (attempt >= 5 || s.notPermitted(st)) {
            why = "cannot count this key's matches on the relay: " + natsError(st);
            return nullptr;
        }
    }

    // A code no match has now.
    for (int attempt = 0;; ++attempt) {
        std::string ignored;
        s.useMatch(canonicalInviteCode(newInviteCode(), ignored));
        const std::string value = "opened " + std::to_string(std::time(nullptr));
        uint64_t written = 0;
        st = kvStore_CreateString(&written, kv, s.match.codeKey().c_str(), value.c_str());
        if (st == NATS_OK)
            break;
        if (attempt >= 5) {
            why = "cannot keep an invite code on the relay: " + natsError(st);
            return nullptr;
        }
    }
    s.refreshAt = Clock::now() + s.codeLife / 3;

    jsErrCode code = jsErrCode(0);
    st = addMatchStream(s.js, s.match, limits.keepSeconds, code);
    if (st != NATS_OK) {
        why = "cannot open a match on the relay: " + natsError(st);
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

std::unique_ptr<RelayLink> RelayLink::join(const RelayAccess& access, const std::string& typed, NetSide role,
                                           double seconds, NetMessage& header, std::string& why)
{
    std::unique_ptr<RelayLink> link(new RelayLink());
    State& s = *link->state;
    s.self = role;
    if (!s.openMatch(access, typed, why))
        return nullptr;
    if (role == NetSide::Guest) {
        // A guest that comes back goes on with its numbers where its last message left them.
        s.sent = s.lastNumber(NetSide::Guest);
        // A new guest joins while the code is valid (its host writes it again while it
        // waits); one that comes back to its match is not turned away.
        kvStore* kv = nullptr;
        kvEntry* entry = nullptr;
        natsStatus st = js_KeyValue(&kv, s.js, relayStore::codesBucket);
        if (st == NATS_OK)
            st = kvStore_Get(&entry, kv, s.match.codeKey().c_str());
        kvEntry_Destroy(entry);
        kvStore_Destroy(kv);
        if (st != NATS_OK && s.sent == 0) {
            why = "the invite code " + typed.substr(0, 20) + " has expired";
            return nullptr;
        }
    }
    if (!s.subscribe(why) || !s.awaitHeader(seconds, why))
        return nullptr;
    header = *s.header;
    return link;
}

std::unique_ptr<RelayLink> RelayLink::resume(const RelayAccess& access, const std::string& typed, double seconds,
                                             NetMessage& header, std::string& why)
{
    std::unique_ptr<RelayLink> link(new RelayLink());
    State& s = *link->state;
    s.self = NetSide::Host;
    s.resumed = true;
    s.awaitingAnswer = true;
    if (!s.openMatch(access, typed, why))
        return nullptr;
    kvStore* kv = nullptr;
    if (js_KeyValue(&kv, s.js, relayStore::codesBucket) == NATS_OK)
        s.useCodes(kv);   // written again at once: it may have gone while the host was away

    // The whole match, as it was played: the game's start and both sides' numbering.
    if (!s.subscribe(why))
        return nullptr;
    const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (s.readTo < s.joinedAt && s.broken.empty() && Clock::now() < deadline)
        s.pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
    if (!s.broken.empty() || !s.header || s.readTo < s.joinedAt) {
        why = !s.broken.empty() ? s.broken : "cannot read the match again from the relay";
        return nullptr;
    }
    if (s.ended) {
        why = "the match on the relay has ended";
        return nullptr;
    }
    if (s.header->program != programVersion()) {
        why = "the match on the relay was begun by Kessomar II " + s.header->program.substr(0, 40);
        return nullptr;
    }
    header = *s.header;
    // Back: the guest answers the greeting and says how far it has the log.
    s.sent = s.heard[NetSide::Host];
    if (!s.sendJoin(why))
        return nullptr;
    return link;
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
    if (s.connection && natsConnection_IsClosed(s.connection))
        return "the relay is out of reach";
    return "";
}

std::string RelayLink::down() const
{
    const State& s = *state;
    if (s.connection && natsConnection_IsReconnecting(s.connection))
        return "the relay's node went; looking for another";
    return s.waitingFor();
}

bool RelayLink::publishBytes(NetSide side, const std::string& bytes, std::string& why)
{
    return state->publish(state->match.subject(side), bytes, "raw-" + randomToken(12), why);
}

uint64_t RelayLink::streamSequence() const
{
    return state->readTo;
}

std::string RelayLink::connectedUrl() const
{
    char url[256] = "";
    natsConnection_GetConnectedUrl(state->connection, url, sizeof url);
    return url;
}

natsStatus addMatchStream(jsCtx* js, const RelayMatch& match, int64_t keepSeconds, jsErrCode& code)
{
    const std::string subjects = match.subject(NetSide::Watcher);
    const std::string stream = match.stream();
    const char* subjectList[] = {subjects.c_str()};
    jsStreamConfig config;
    jsStreamConfig_Init(&config);
    config.Name = stream.c_str();
    config.Subjects = subjectList;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    config.Replicas = relayStore::replicas;
    config.MaxAge = nanoseconds(double(keepSeconds));
    config.MaxMsgSize = int32_t(relayStore::messageBytes);
    config.MaxBytes = relayStore::matchBytes;
    config.Discard = js_DiscardNew;
    config.Duplicates = nanoseconds(double(relayStore::duplicateSeconds));
    config.DenyDelete = true;
    config.DenyPurge = true;
    jsStreamInfo* info = nullptr;
    const natsStatus st = js_AddStream(&info, js, &config, nullptr, &code);
    jsStreamInfo_Destroy(info);
    return st;
}
