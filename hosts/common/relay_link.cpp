// The relay link over the NATS C client. Publishing waits for JetStream's acknowledgement
// (each message with an id, so that one sent again after a node went is stored once);
// reading is an ordered consumer of the match's stream, made again from the last message
// taken whenever the client reconnects.
#include "hosts/common/relay_link.h"

#include <nats/nats.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <thread>
#include <cstdlib>

#include "platform/hmac.h"
#include "platform/program.h"
#include "platform/replay.h"

using Clock = std::chrono::steady_clock;

namespace {

const char inviteAlphabet[] = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";
constexpr size_t inviteLength = 10;
constexpr int derivationRounds = 2000;
const char codesBucket[] = "kess-codes";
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

struct RelayLink::State {
    natsConnection* connection = nullptr;
    jsCtx* js = nullptr;
    natsSubscription* sub = nullptr;
    kvStore* codes = nullptr;               // host: the bucket of invite codes
    Clock::time_point refreshAt{};          // host: when the code is written again
    Clock::duration codeLife{};             // the bucket's lifetime of a code
    std::atomic<bool> renewRead{false};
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

    void useMatch(const std::string& canonicalCode)
    {
        code = canonicalCode;
        match = relayMatchOf(code);
        context = "relay " + match.name;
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
        options.Config.DeliverPolicy = js_DeliverByStartSequence;
        options.Config.OptStartSeq = readTo + 1;
        // A host started again reads both sides, its own old messages included.
        const std::string subject = match.subject(self == NetSide::Host && !resumed ? NetSide::Guest
                                                  : self == NetSide::Guest           ? NetSide::Host
                                                                                     : NetSide::Watcher);
        jsErrCode code = jsErrCode(0);
        const natsStatus s = js_SubscribeSync(&sub, js, subject.c_str(), nullptr, &options, &code);
        if (s != NATS_OK) {
            why = "cannot read the match on the relay: " + natsError(s);
            sub = nullptr;
            return false;
        }
        return true;
    }

    // One message of the stream: checked, then kept for the game (or for the link itself).
    void take(natsMsg* msg)
    {
        jsMsgMetaData* meta = nullptr;
        if (natsMsg_GetMetaData(&meta, msg) != NATS_OK)
            return;
        const uint64_t sequence = meta->Sequence.Stream;
        jsMsgMetaData_Destroy(meta);
        if (sequence <= readTo)
            return;   // read before the reader was made again
        readTo = sequence;
        const std::string subject = natsMsg_GetSubject(msg);
        const NetSide side = subject == match.subject(NetSide::Host) ? NetSide::Host : NetSide::Guest;
        const std::string bytes(natsMsg_GetData(msg), size_t(natsMsg_GetDataLength(msg)));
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
        const bool kept = kvStore_PutString(&written, codes, ("match." + match.name).c_str(), value.c_str()) == NATS_OK;
        refreshAt = Clock::now() + (kept ? codeLife / 3 : std::chrono::seconds(1));
    }

    // Takes what has come, waiting until the deadline for one message.
    void pump(Clock::time_point until)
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
            NetDecode d = decodeNetMessage(std::string(natsMsg_GetData(last), size_t(natsMsg_GetDataLength(last))),
                                           match.secret, context);
            if (d.message && d.message->from == side)
                number = d.message->seq;
            natsMsg_Destroy(last);
        }
        return number;
    }

    bool sendMessage(NetMessage message, std::string& why)
    {
        message.from = self;
        message.seq = ++sent;
        const std::string bytes = encodeNetMessage(message, match.secret, context);
        return publish(match.subject(self), bytes, std::string(netSideName(self)) + "-" + std::to_string(message.seq), why);
    }

    // The guest's word that it plays this match (the host's that it is back: a greeting).
    bool sendJoin(std::string& why)
    {
        NetMessage m;
        m.kind = self == NetSide::Host ? NetKind::Hello : NetKind::Join;
        m.program = programVersion();
        m.nonce = hexBytes(randomToken(16));
        m.role = NetSide::Guest;
        return sendMessage(m, why);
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
    natsStatus st = js_KeyValue(&kv, s.js, codesBucket);
    if (st != NATS_OK) {
        kvConfig config;
        kvConfig_Init(&config);
        config.Bucket = codesBucket;
        config.History = 1;
        config.TTL = nanoseconds(double(limits.codeSeconds));
        config.MaxValueSize = 256;
        config.Replicas = 3;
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
    const std::string holderKey = "holder." + access.user;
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
        st = kvStore_CreateString(&written, kv, ("match." + s.match.name).c_str(), value.c_str());
        if (st == NATS_OK)
            break;
        if (attempt >= 5) {
            why = "cannot keep an invite code on the relay: " + natsError(st);
            return nullptr;
        }
    }
    s.refreshAt = Clock::now() + s.codeLife / 3;

    const std::string subjects = s.match.subject(NetSide::Watcher);
    const std::string stream = s.match.stream();
    const char* subjectList[] = {subjects.c_str()};
    jsStreamConfig config;
    jsStreamConfig_Init(&config);
    config.Name = stream.c_str();
    config.Subjects = subjectList;
    config.SubjectsLen = 1;
    config.Storage = js_FileStorage;
    config.Replicas = 3;
    config.MaxAge = nanoseconds(double(limits.keepSeconds));
    config.MaxMsgSize = int32_t(netLargestMessage + 1024);
    config.MaxBytes = 8 * 1024 * 1024;
    config.Discard = js_DiscardNew;
    config.Duplicates = nanoseconds(120);
    config.DenyDelete = true;
    config.DenyPurge = true;
    jsStreamInfo* info = nullptr;
    jsErrCode code = jsErrCode(0);
    st = js_AddStream(&info, s.js, &config, nullptr, &code);
    jsStreamInfo_Destroy(info);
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
    State& s = *state;
    if (!s.resumed) {
        NetMessage header;
        header.kind = NetKind::Header;
        header.program = programVersion();
        header.start = start;
        if (!s.sendMessage(header, why))
            return false;
        s.header = header;
        s.heard[NetSide::Host] = s.sent;
    }
    // A stop from outside (SIGTERM, Ctrl+C) ends the wait, as it ends a game at its poll.
    const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (!s.guestCame && s.broken.empty() && Clock::now() < deadline && !programEndRequested())
        s.pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
    if (!s.broken.empty()) {
        why = s.broken;
        return false;
    }
    if (programEndRequested()) {
        why = "stopped while waiting for the other player";
        return false;
    }
    if (!s.guestCame) {
        why = "no one joined within " + std::to_string(int(seconds)) + " s";
        return false;
    }
    return true;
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
        natsStatus st = js_KeyValue(&kv, s.js, codesBucket);
        if (st == NATS_OK)
            st = kvStore_Get(&entry, kv, ("match." + s.match.name).c_str());
        kvEntry_Destroy(entry);
        kvStore_Destroy(kv);
        if (st != NATS_OK && s.sent == 0) {
            why = "the invite code " + typed.substr(0, 20) + " has expired";
            return nullptr;
        }
    }
    if (!s.subscribe(why))
        return nullptr;
    const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (!s.header && s.broken.empty() && Clock::now() < deadline)
        s.pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
    if (!s.broken.empty() || !s.header) {
        why = !s.broken.empty() ? s.broken : "the match on the relay has not started";
        return nullptr;
    }
    const std::string here = "Kessomar II " + std::string(programVersion());
    if (s.header->program != programVersion()) {
        why = "the host runs Kessomar II " + s.header->program + "; this program is " + here;
        return nullptr;
    }
    header = *s.header;
    if (role == NetSide::Guest && !s.sendJoin(why))
        return nullptr;
    s.peerFresh = true;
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
    if (js_KeyValue(&kv, s.js, codesBucket) == NATS_OK)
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
    State& s = *state;
    // One message on the stream reaches the other side and every watcher; what is held
    // back from the other side (until it said how far it is) is sent again after, and
    // watchers read it then. Nothing goes before the play has heard of the link (its first
    // word is how far it has the log), as over a direct link. Watchers write nothing.
    if (!toPeer || s.peerFresh || s.self == NetSide::Watcher || !s.broken.empty())
        return;
    std::string why;
    if (!s.sendMessage(message, why))
        s.broken = why;
}

std::optional<NetMessage> RelayLink::receive(double seconds)
{
    State& s = *state;
    s.pump(Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000)));
    if (s.inbox.empty() || s.peerFresh)
        return std::nullopt;
    NetMessage m = std::move(s.inbox.front());
    s.inbox.pop_front();
    return m;
}

bool RelayLink::reconnected()
{
    const bool fresh = state->peerFresh;
    state->peerFresh = false;
    return fresh;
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
    if (s.self == NetSide::Host && !s.guestCame)
        return "the other side has not come";
    return "";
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
