// Figures of matches through a relay on this machine, for scripts/relay-load.sh (not a
// test). One run against one cluster that scripts/relay.sh started (its DIR/relay.env):
//   1. a few real headless games through the relay alone; their message streams, read back
//      from the relay, are the recordings (each message's time from the poll it carries,
//      at the game's real pace of 91 polls a second);
//   2. MATCHES matches, each with its own code, stream and subjects, opened as a host opens
//      one, then played from the recordings at real pace on both sides, while the same real
//      games run again beside them (their outcome must be the one they had alone);
//   3. over a window: key delivery (publish to the other side's receipt), the nodes' CPU,
//      memory and I/O, the bytes the relay keeps; optionally one node killed in the window,
//      and how long each match stalled.
// It prints its figures and writes them as KEY=VALUE lines for the script.
#include <nats/nats.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "hosts/common/relay_link.h"
#include "hosts/common/relay_stream.h"
#include "net_program.h"
#include "platform/net_protocol.h"

namespace {

using net_programs::keyLines;
using net_programs::Program;
using net_programs::readFile;
using Clock = std::chrono::steady_clock;

// The recorded games must outlast ramp and window together, because run() cuts the window to what
// the shortest recording can fill. With the defaults, games of about 75 s leave room for the ramp
// of 10 s and the window of 30 s.
struct Options {
    std::string relayDir;
    int matches = 100;
    int games = 2;                 // recorded games, and the real games played again under load
    int gameSeconds = 75;          // each recorded game's length (the run's --idle)
    double ramp = 10;              // the matches start within this, before the window
    double window = 30;
    int heartbeatPolls = 0;        // 0: the game's own
    int killNode = 0;              // 1 to 3: killed killAt seconds into the window
    double killAt = 10;
    int connections = 0;           // client connections the matches' sides share (0: one a side, up to 800)
    int readerHeartbeatMs = 0;     // the readers' idle heartbeat (0: the client's default, as the link has it)
    bool openOnly = false;         // open the matches and their readers, play none
    std::string summary;
    std::string label;
};

double now()
{
    // Seconds on the steady clock, so setting the system's time cannot bend a delay. The start of
    // this scale means nothing; values are good for differences and for sleepUntil().
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void sleepUntil(double t)
{
    // A time already past returns at once. A player that has fallen behind therefore publishes
    // without pause until it has caught up, and the lateness histogram shows the lag.
    const double wait = t - now();
    if (wait > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
}

std::map<std::string, std::string> readEnv(const std::string& path)
{
    // Splits at the first '=', so a value may hold more of them, and a line without one is
    // dropped. A file that cannot be opened gives an empty map, which run() notices by the keys it
    // lacks.
    std::map<std::string, std::string> env;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            env[line.substr(0, eq)] = line.substr(eq + 1);
    return env;
}

std::string natsText(natsStatus s)
{
    // The library's last error has more detail than the status alone; where it has no text, the
    // status' own name is used. The text belongs to the calling thread, so ask on the thread where
    // the call failed.
    const char* text = nats_GetLastError(nullptr);
    return text && *text ? text : natsStatus_GetText(s);
}

// ---- the nodes' processes: CPU, memory, I/O from /proc ----

struct NodeSample {
    // CPU, I/O and disk are running totals since the processes began, so they have meaning as the
    // difference of two samples divided by the difference of their times. The memory figure is a
    // level and is compared as it stands.
    double at = 0;
    double cpuSeconds = 0;   // user and system, all nodes
    double rssBytes = 0;
    double ioBytes = 0;      // read and written through system calls: clients, routes, disk
    double diskBytes = 0;    // written to the disk
};

NodeSample sampleNodes(const std::string& dir)
{
    NodeSample sample;
    sample.at = now();
    const double tick = double(sysconf(_SC_CLK_TCK));
    // Sums the three nodes into one sample. A node without a pid file, or whose stat cannot be
    // read, adds nothing.
    for (int n = 1; n <= 3; ++n) {
        const std::string pid = readFile(dir + "/node-" + std::to_string(n) + ".pid");
        if (pid.empty())
            continue;
        const std::string proc = "/proc/" + std::to_string(std::atoi(pid.c_str()));
        const std::string stat = readFile(proc + "/stat");
        // The second field of stat is the process name in brackets, and the name itself may
        // contain spaces and brackets. Counting fields is reliable after the last ')', not from
        // the line's start.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // Skipping the bracket and the space after it leaves the third field first, so the counter
        // starts at 3. Fields 14 and 15 are user and system time in clock ticks: 250 ticks at 100
        // a second are 2.5 s.
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i)
            if (i == 14 || i == 15)
                sample.cpuSeconds += std::atof(field.c_str()) / tick;
        std::istringstream status(readFile(proc + "/status"));
        // The kernel gives VmRSS in units of 1024 bytes; atof skips the blanks before the number
        // and stops at the unit.
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0)
                sample.rssBytes += std::atof(line.substr(6).c_str()) * 1024;
        std::istringstream io(readFile(proc + "/io"));
        // The names are matched at the line's start, so cancelled_write_bytes is not taken for
        // write_bytes.
        for (std::string line; std::getline(io, line);)
            if (line.rfind("rchar:", 0) == 0 || line.rfind("wchar:", 0) == 0)
                sample.ioBytes += std::atof(line.substr(6).c_str());
            else if (line.rfind("write_bytes:", 0) == 0)
                sample.diskBytes += std::atof(line.substr(12).c_str());
    }
    return sample;
}

// ---- recordings: real games through the relay, read back from their streams ----

struct Recorded {
    NetSide side;
    double at;           // seconds from the match's start at real pace
    NetMessage message;
};

// What one real game sent, to be replayed by many matches at once. After readRecording() has
// filled it nothing changes it, so the players and the library's threads read it without a lock.
struct Recording {
    std::string time;         // the game's time of day
    std::string keyLines;     // its outcome: the host's recording without comments
    std::vector<Recorded> messages;
    double seconds = 0;
    size_t perSide[2] = {0, 0};  // the highest number each side gave a message
    // Message numbers start at 1, so number n is at index n - 1. A number that was never seen
    // stays false and is left out of the delivery times.
    std::vector<bool> keys[2];   // by side and number: a batch of keys (or a heartbeat)
    double bytes = 0;         // the messages' bytes as published
};

struct GameResult {
    std::string code, hostRecording, hostLines, guestLines, why;
    int hostStatus = -1, guestStatus = -1;
    // Both programs must end with status 2 and agree on the keys. The check for empty lines stops
    // two missing recordings from passing as equal. The statuses start at -1, so a result that was
    // never filled in is not fine.
    bool fine() const { return hostStatus == 2 && guestStatus == 2 && hostLines == guestLines && !hostLines.empty(); }
};

std::vector<std::string> gameEnv(const Options& o, const std::map<std::string, std::string>& env)
{
    // at() throws when the key is missing; run() checks for it before any game starts.
    std::vector<std::string> e{"KESS_RELAY_KEY=" + env.at("KESS_RELAY_CREDENTIALS")};
    if (o.heartbeatPolls > 0)
        e.push_back("KESS_NET_BENCH_HEARTBEAT_POLLS=" + std::to_string(o.heartbeatPolls));
    return e;
}

// One game of the computer against itself through the relay, host and guest headless.
GameResult playGame(const Options& o, const std::map<std::string, std::string>& env, const std::string& time,
                    const std::string& name)
{
    // Declared before the two programs, so it is destroyed after them and their files have a place
    // for as long as they live.
    TempDir dir;
    std::filesystem::create_directories(dir.file("h-dir"));
    const std::string idle = std::to_string(o.gameSeconds);
    const std::string urls = env.at("KESS_RELAY_URLS");
    GameResult r;
    Program host(dir, name + "-h",
                 {"--dir", dir.file("h-dir"), "--relay", urls, "--keys", "Enter", "--idle", idle, "--opponent", "red",
                  "--time", time, "--record", dir.file("h.kess2")},
                 gameEnv(o, env));
    // The host's first line is the invite code. The guest joins by it, so the guest cannot be
    // started before this has been read.
    r.code = host.firstLine();
    Program guest(dir, name + "-g",
                  {"--relay", urls, "--join", r.code, "--opponent", "green", "--idle", idle, "--record",
                   dir.file("g.kess2")},
                  gameEnv(o, env));
    r.guestStatus = guest.wait();
    r.hostStatus = host.wait();
    r.hostRecording = readFile(dir.file("h.kess2"));
    r.hostLines = keyLines(r.hostRecording);
    r.guestLines = keyLines(readFile(dir.file("g.kess2")));
    r.why = host.errors() + guest.errors();
    // The errors end up in a single printed "#" line, so line breaks become blanks.
    std::replace(r.why.begin(), r.why.end(), '\n', ' ');
    return r;
}

std::string timeOfGame(int n)
{
    // Games are 7 s apart in their time of day: game 0 gets 14:00:00.00 and game 9, at 63 s, gets
    // 14:01:03.00. The same number gives the same time, which lets run() compare a game under load
    // with the one played alone.
    char text[16];
    std::snprintf(text, sizeof text, "14:%02d:%02d.00", (7 * n) / 60 % 60, (7 * n) % 60);
    return text;
}

struct Connection;

// A client of the relay with the players' key, as the link makes one.
natsConnection* connectClient(const RelayAccess& access, Connection* closure, std::string& why);

// The whole stream of a finished match, each message at the time its poll comes at real pace.
bool readRecording(const RelayAccess& access, const std::string& code, const std::string& hostRecording,
                   Recording& rec, std::string& why)
{
    std::string ignored;
    const RelayMatch match = relayMatchOf(canonicalInviteCode(code, ignored));
    natsConnection* nc = connectClient(access, nullptr, why);
    if (!nc)
        return false;
    jsCtx* js = nullptr;
    natsSubscription* sub = nullptr;
    jsStreamInfo* info = nullptr;
    natsStatus s = natsConnection_JetStream(&js, nc, nullptr);
    const std::string stream = match.stream();
    if (s == NATS_OK)
        s = js_GetStreamInfo(&info, js, stream.c_str(), nullptr, nullptr);
    // The end is fixed before reading starts. The match is over and sends nothing more, so a loop
    // without this count would finish by waiting for a message that never comes. If the stream
    // could not be asked, 0 makes the loop do nothing.
    const uint64_t last = s == NATS_OK ? info->State.LastSeq : 0;
    jsStreamInfo_Destroy(info);
    jsSubOptions options;
    jsSubOptions_Init(&options);
    options.Stream = stream.c_str();
    options.Ordered = true;
    if (s == NATS_OK)
        s = js_SubscribeSync(&sub, js, match.subject(NetSide::Watcher).c_str(), nullptr, &options, nullptr);
    // Polls a second at real pace: the recorded run's own, from its end line.
    double pace = 1 / 0.011;
    // The end line gives polls, then seconds, after the five characters of "\nend ". With "end
    // 6825 75" the pace is 91 polls a second, so a message of poll 910 is due 10 s into the match.
    // Without usable numbers the pace stays at one poll in 11 ms.
    if (const size_t end = hostRecording.rfind("\nend "); end != std::string::npos) {
        std::istringstream in(hostRecording.substr(end + 5));
        double polls = 0, seconds = 0;
        if (in >> polls >> seconds && polls > 0 && seconds > 0)
            pace = polls / seconds;
        rec.seconds = seconds;
    }
    double lastAt[2] = {0, 0};
    for (uint64_t read = 0; s == NATS_OK && read < last; ++read) {
        natsMsg* msg = nullptr;
        // A message that takes longer than 5 s ends the loop with an error status, and the whole
        // recording is then refused below rather than used short.
        s = natsSubscription_NextMsg(&msg, sub, 5000);
        if (s != NATS_OK)
            break;
        const std::string subject = natsMsg_GetSubject(msg);
        const NetSide side = subject == match.subject(NetSide::Host) ? NetSide::Host : NetSide::Guest;
        NetDecode d = decodeNetMessage(std::string(natsMsg_GetData(msg), size_t(natsMsg_GetDataLength(msg))),
                                       match.secret, "relay " + match.name);
        // Counted before the message is known to decode: it is the load on the relay that matters
        // here, so one that cannot be decoded adds its bytes but is not replayed.
        rec.bytes += natsMsg_GetDataLength(msg);
        natsMsg_Destroy(msg);
        if (!d.message)
            continue;
        const NetMessage& m = *d.message;
        // Kinds that carry no poll leave this at 0, and the maximum below then gives them the time
        // of the same side's message before them. If that one was at 10 s, such a message goes at
        // 10 s too.
        int64_t poll = 0;
        if (m.kind == NetKind::Keys || m.kind == NetKind::Ack)
            poll = m.horizon;
        else if (m.kind == NetKind::Hash)
            poll = m.poll;
        else if (m.kind == NetKind::Bye && m.end)
            poll = m.end->polls;
        // A side sends in its own order; a message never goes before the one it followed.
        const int i = side == NetSide::Host ? 0 : 1;
        lastAt[i] = std::max(lastAt[i], double(poll) / pace);
        rec.messages.push_back({side, lastAt[i], m});
        if (m.seq >= 1) {
            // Grows to the highest number seen and never shrinks. Number 5 arriving first makes
            // five entries and sets the last; the size is later taken as the side's highest
            // number.
            rec.keys[i].resize(std::max<size_t>(rec.keys[i].size(), m.seq));
            rec.keys[i][m.seq - 1] = m.kind == NetKind::Keys;
        }
    }
    if (sub)
        natsSubscription_Destroy(sub);
    if (js)
        jsCtx_Destroy(js);
    natsConnection_Destroy(nc);
    // An empty stream gives no error from the library, but playMatches() and run() take the first
    // and last message without asking, so a recording without messages must not get through.
    if (s != NATS_OK || rec.messages.empty()) {
        why = "cannot read the recorded match back: " + natsText(s);
        return false;
    }
    // By number from here on: the highest number of each side.
    for (int i = 0; i < 2; ++i)
        rec.perSide[i] = rec.keys[i].size();
    // Times rise within one side, but the two sides were read interleaved, so the whole has to be
    // sorted for a player to walk it with one index. A stable sort keeps messages of equal time in
    // the stream's order, so a side's own order survives.
    std::stable_sort(rec.messages.begin(), rec.messages.end(),
                     [](const Recorded& a, const Recorded& b) { return a.at < b.at; });
    return true;
}

// ---- the loaded matches ----

// Delivery times in steps of 20 us up to 60 s, counted from every thread at once.
class Histogram {
public:
    // The brackets at the end set all counters to zero. At 4 bytes each the three million steps
    // take 12 MB, which is why they are on the heap.
    Histogram() : counts(new std::atomic<uint32_t>[size]()) {}
    void add(double seconds)
    {
        // Negative times go to the first step and those of 60 s or more to the last, so nothing is
        // dropped. A delay of 1.05 ms is 52.5 steps and is counted at index 52.
        const size_t at = std::min(size - 1, size_t(std::max(0.0, seconds) / step));
        // Relaxed order is enough, because the counters stand alone and no other data is published
        // through them.
        counts[at].fetch_add(1, std::memory_order_relaxed);
    }
    uint64_t total() const
    {
        uint64_t t = 0;
        for (size_t i = 0; i < size; ++i)
            t += counts[i].load(std::memory_order_relaxed);
        return t;
    }
    double quantile(double q) const
    {
        const uint64_t all = total();
        if (all == 0)
            return 0;
        // The rank of the wanted value, counted from 1: the 0.99 quantile of 250 values is the
        // 248th. At least 1, or a quantile of 0 would be met by the first step even if it were
        // empty.
        const uint64_t want = std::max<uint64_t>(1, uint64_t(std::ceil(q * double(all))));
        uint64_t seen = 0;
        // Answers with the upper edge of the step that holds the wanted rank, so the result is up
        // to 20 us above the true time: index 52 reads as 1.06 ms. Counts added meanwhile only
        // make the rank be reached sooner.
        for (size_t i = 0; i < size; ++i)
            if ((seen += counts[i].load(std::memory_order_relaxed)) >= want)
                return double(i + 1) * step;
        return double(size) * step;
    }

private:
    static constexpr double step = 20e-6;
    static constexpr size_t size = 3000000;
    std::unique_ptr<std::atomic<uint32_t>[]> counts;
};

struct LoadMatch;

// One player's end of a loaded match: it publishes its side's messages and reads the other's.
struct Side {
    LoadMatch* match = nullptr;
    NetSide self = NetSide::Host;
    Connection* connection = nullptr;
    natsSubscription* sub = nullptr;
    // The highest stream sequence taken from the other side. messageArrived() raises it and
    // subscribe() starts after it, so a reader made again neither skips messages nor counts them
    // twice.
    std::atomic<uint64_t> readTo{0};
    // Set by whoever finds that the reader must be made again: the keeper after a reconnect,
    // asyncError() after missed heartbeats, or a renewer whose attempt failed. A renewer clears it
    // as it takes up the work.
    std::atomic<bool> renew{false};
    std::mutex subLock;   // sub is made again on one thread and asked about on another
};

// Its sides' addresses are handed to the library as closures and kept in the connections, so a
// match must stay where it was made; run() holds it by unique_ptr for that reason.
struct LoadMatch {
    RelayMatch relay;
    const Recording* rec = nullptr;
    double start = 0;                         // when its first message is due
    // Not atomic, because a match belongs to a single player thread and no other thread looks at
    // this.
    size_t next = 0;                          // the next message of the recording
    Side sides[2];
    // By side and number: when each message was due, when it went and when the other side
    // had it (0: not yet).
    std::unique_ptr<std::atomic<double>[]> due[2], sent[2], got[2];
};

struct Connection {
    natsConnection* nc = nullptr;
    jsCtx* js = nullptr;
    std::atomic<bool> reconnected{false};
    // Filled in before any reader is subscribed and not changed afterwards. asyncError() and the
    // keeper walk it from their own threads without a lock on the strength of that.
    std::vector<Side*> sides;
    std::string url;
};

struct Load {
    const Options* options = nullptr;
    std::string context(const LoadMatch& m) const { return "relay " + m.relay.name; }
    Histogram delivery;
    Histogram lateness;   // how far behind its time the generator published (its own lag)
    std::atomic<uint64_t> published{0}, received{0}, retried{0}, failedPublishes{0}, bytes{0};
    // On the clock of now(). They are set before the players start. killedAt first holds the
    // planned time and is replaced by the real one just before the kill, which the stalls are then
    // measured against.
    double windowFrom = 0, windowTo = 0, killedAt = 0;
    // Both subjects of every match that is played lead to it. The map is complete before the first
    // loaded message is published, so publishFailed() can search it without a lock.
    std::unordered_map<std::string, LoadMatch*> bySubject;
    // Publishes to send again, after a pause, as the link does.
    std::mutex retryLock;
    // When to send, the context to send with, and the message, which the list owns until
    // sendRetries() takes it out.
    std::vector<std::tuple<double, jsCtx*, natsMsg*>> retries;
};

Load load;

void messageArrived(natsConnection*, natsSubscription*, natsMsg* msg, void* closure)
{
    const double at = now();
    Side& side = *static_cast<Side*>(closure);
    jsMsgMetaData* meta = nullptr;
    const char* id = nullptr;
    if (natsMsg_GetMetaData(&meta, msg) == NATS_OK && natsMsgHeader_Get(msg, "Nats-Msg-Id", &id) == NATS_OK && id) {
        const uint64_t sequence = meta->Sequence.Stream;
        // A failed exchange loads the current value into seen, so the loop ends in one of two
        // ways. With readTo at 41, message 42 swaps it in and leaves seen at 41, so the message
        // counts. When 42 comes again, seen is 42 and the message is passed over.
        uint64_t seen = side.readTo.load();
        // Read before the reader was made again: taken once.
        while (sequence > seen && !side.readTo.compare_exchange_weak(seen, sequence)) {
        }
        // The id is the side's name, a dash and the message's number, as playMatches() writes it:
        // "host-17" gives 17. An id without a dash gives 0, which the range check below refuses
        // before it can be used as an index.
        const char* dash = std::strchr(id, '-');
        const uint64_t number = dash ? std::strtoull(dash + 1, nullptr, 10) : 0;
        LoadMatch& m = *side.match;
        // This side reads what the other one sent, so times and key marks are looked up under the
        // other side's index.
        const int from = side.self == NetSide::Host ? 1 : 0;
        if (sequence > seen && number >= 1 && number <= m.rec->perSide[from]) {
            load.received.fetch_add(1, std::memory_order_relaxed);
            const double sent = m.sent[from][number - 1].load();
            const bool keys = number <= m.rec->keys[from].size() && m.rec->keys[from][number - 1];
            // The time of sending decides whether a message belongs to the window, not its
            // arrival. A message sent just before the end and delivered after it still counts, and
            // slow ones are not lost from the figures.
            if (sent >= load.windowFrom && sent < load.windowTo && keys)
                load.delivery.add(at - sent);
            // Kept for messages outside the window and of any kind too, because the stalls after a
            // kill are worked out from these times.
            m.got[from][number - 1] = at;
        }
    }
    jsMsgMetaData_Destroy(meta);
    // The library hands the message over to the callback, so it must be freed on every way
    // through, also when it was a repeat or carried no id.
    natsMsg_Destroy(msg);
}

// A publish the relay did not acknowledge goes again with its id (stored once), as the link
// sends it again, for up to 20 s.
void publishFailed(jsCtx* js, jsPubAckErr* pae, void*)
{
    // These errors can pass when a leader is chosen or the client finds another node. Anything
    // else is taken as final and counted as failed.
    const bool retry = pae->Err == NATS_TIMEOUT || pae->Err == NATS_NO_RESPONDERS ||
                       pae->Err == NATS_CONNECTION_DISCONNECTED || pae->Err == NATS_NO_SERVER ||
                       pae->Err == NATS_IO_ERROR;
    const char* id = nullptr;
    natsMsgHeader_Get(pae->Msg, "Nats-Msg-Id", &id);
    // The context's error handler was given no closure, so the match is found by the message's
    // subject and the message by its id. If either is not recognised, the time below stays 0 and
    // the message is not sent again.
    auto it = load.bySubject.find(natsMsg_GetSubject(pae->Msg));
    const char* dash = id ? std::strchr(id, '-') : nullptr;
    double sent = 0;
    if (it != load.bySubject.end() && dash) {
        const int side = std::strncmp(id, "host", 4) == 0 ? 0 : 1;
        const uint64_t number = std::strtoull(dash + 1, nullptr, 10);
        // Despite its name the variable takes the time the message was due, not when it last went.
        // The 20 s therefore cover all attempts together and do not start anew with each one.
        if (number >= 1 && number <= it->second->rec->perSide[side])
            sent = it->second->due[side][number - 1].load();
    }
    // The library keeps its message; a copy goes again.
    natsMsg* copy = nullptr;
    if (retry && sent > 0 && now() - sent < 20 && id &&
        natsMsg_Create(&copy, natsMsg_GetSubject(pae->Msg), nullptr, natsMsg_GetData(pae->Msg),
                       natsMsg_GetDataLength(pae->Msg)) == NATS_OK &&
        natsMsgHeader_Set(copy, "Nats-Msg-Id", id) == NATS_OK) {
        std::lock_guard<std::mutex> hold(load.retryLock);
        // The entry now owns the copy. It holds a plain pointer to the context, so the keeper,
        // which sends from this list, has to be joined before run() destroys the contexts.
        load.retries.emplace_back(now() + 0.1, js, copy);
        return;
    }
    natsMsg_Destroy(copy);
    // Reached when the message is not to go again or its copy could not be made. The wait after
    // the window adds this count to the received ones, so it does not hold out for a message that
    // was given up.
    load.failedPublishes.fetch_add(1);
}

void sendRetries()
{
    std::vector<std::tuple<double, jsCtx*, natsMsg*>> due;
    {
        std::lock_guard<std::mutex> hold(load.retryLock);
        const double t = now();
        // Moves the entries still waiting to the front and those due to the back, so the tail can
        // be copied out and cut off in one step. The order among the entries does not matter.
        auto later = std::partition(load.retries.begin(), load.retries.end(),
                                    [t](const auto& r) { return std::get<0>(r) > t; });
        due.assign(later, load.retries.end());
        load.retries.erase(later, load.retries.end());
    }
    // Publishing happens after the lock is released, because publishFailed() takes the same lock
    // on the library's threads and should not wait for a whole round of publishes.
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MaxWait = 2000;
    for (auto& [at, js, msg] : due) {
        load.retried.fetch_add(1);
        // On success the library takes the message and clears the pointer, so the destroy below
        // frees only one it did not accept.
        if (js_PublishMsgAsync(js, &msg, &options) != NATS_OK)
            load.failedPublishes.fetch_add(1);
        natsMsg_Destroy(msg);
    }
}

void reconnected(natsConnection*, void* closure)
{
    // Just leaves a mark: the callback runs on a thread of the library, and making readers again
    // means waiting for the relay. The keeper picks the mark up within about 20 ms.
    static_cast<Connection*>(closure)->reconnected = true;
}

void asyncError(natsConnection*, natsSubscription* sub, natsStatus status, void* closure)
{
    // A reader whose node went quiet is made again from the last message taken.
    if (!closure || !sub || status != NATS_MISSED_HEARTBEAT)
        return;
    // Several sides may share the connection, so the one whose reader went quiet is found by its
    // subscription. As with a reconnect, only a flag is set and a renewer does the work.
    for (Side* side : static_cast<Connection*>(closure)->sides)
        if (side->sub == sub)
            side->renew = true;
}

natsConnection* connectClient(const RelayAccess& access, Connection* closure, std::string& why)
{
    natsOptions* options = nullptr;
    std::vector<const char*> urls;
    for (const std::string& url : access.urls)
        urls.push_back(url.c_str());
    // Each step runs only if those before it succeeded, so the status at the end is that of the
    // first failure and one check covers them all.
    natsStatus s = natsOptions_Create(&options);
    if (s == NATS_OK)
        s = natsOptions_SetServers(options, urls.data(), int(urls.size()));
    if (s == NATS_OK)
        s = natsOptions_SetUserInfo(options, access.user.c_str(), access.password.c_str());
    if (s == NATS_OK)
        s = natsOptions_SetTimeout(options, 3000);
    // Many attempts with a short wait between them let a client whose node is killed find another
    // one, instead of giving up and closing during the window.
    if (s == NATS_OK)
        s = natsOptions_SetMaxReconnect(options, 240);
    if (s == NATS_OK)
        s = natsOptions_SetReconnectWait(options, 250);
    // Messages are delivered by a shared pool of threads, whose size main() sets, rather than by
    // one thread for each subscription; with two readers a match, those would be thousands of
    // threads.
    if (s == NATS_OK)
        s = natsOptions_UseGlobalMessageDelivery(options, true);
    // readRecording() passes no closure. The callback uses its closure without asking, so it is
    // installed only where there is one; asyncError() checks for itself.
    if (s == NATS_OK && closure)
        s = natsOptions_SetReconnectedCB(options, reconnected, closure);
    if (s == NATS_OK)
        s = natsOptions_SetErrorHandler(options, asyncError, closure);
    natsConnection* nc = nullptr;
    if (s == NATS_OK)
        s = natsConnection_Connect(&nc, options);
    natsOptions_Destroy(options);
    if (s != NATS_OK) {
        why = "cannot reach the relay: " + natsText(s);
        return nullptr;
    }
    return nc;
}

bool openConnection(const RelayAccess& access, Connection& c, std::string& why)
{
    c.nc = connectClient(access, &c, why);
    if (!c.nc)
        return false;
    jsOptions options;
    jsOptions_Init(&options);
    // Long enough for requests that wait while a busy cluster chooses leaders or sets up a stream.
    // The publishes do not use it: they pass their own limit of 2 s.
    options.Wait = 10000;
    options.PublishAsync.ErrHandler = publishFailed;
    options.PublishAsync.MaxPending = 4096;
    if (natsConnection_JetStream(&c.js, c.nc, &options) != NATS_OK) {
        why = "no JetStream on the relay";
        return false;
    }
    char url[256] = "";
    natsConnection_GetConnectedUrl(c.nc, url, sizeof url);
    c.url = url;
    return true;
}

bool subscribe(Side& side, std::string& why)
{
    // Used for the first reader and for making one again. Once the renewers run, the caller must
    // hold the side's subLock, because the old subscription is destroyed here while the count
    // before a kill may be asking about it.
    if (side.sub) {
        natsSubscription_Destroy(side.sub);
        side.sub = nullptr;
    }
    const LoadMatch& m = *side.match;
    const std::string stream = m.relay.stream();
    jsSubOptions options;
    jsSubOptions_Init(&options);
    options.Stream = stream.c_str();
    options.Ordered = true;
    options.Config.DeliverPolicy = js_DeliverByStartSequence;
    // Goes on after the last message taken: with readTo at 41 the new reader starts at 42. A first
    // reader has 0 and so starts at sequence 1, the beginning of the stream.
    options.Config.OptStartSeq = side.readTo + 1;
    // The library wants nanoseconds, so 500 ms become 500,000,000. Without the option the field is
    // left as the library set it.
    if (load.options->readerHeartbeatMs > 0)
        options.Config.Heartbeat = int64_t(load.options->readerHeartbeatMs) * 1000000;
    const NetSide other = side.self == NetSide::Host ? NetSide::Guest : NetSide::Host;
    const natsStatus s = js_Subscribe(&side.sub, side.connection->js, m.relay.subject(other).c_str(), messageArrived,
                                      &side, nullptr, &options, nullptr);
    if (s != NATS_OK) {
        // Left null on failure, which is how the opening threads see that a side has no reader and
        // try again.
        side.sub = nullptr;
        why = "cannot read a match: " + natsText(s);
        return false;
    }
    return true;
}

// A match opened as a host opens its own (hosts/common/relay_link.cpp): its code in the
// codes' bucket, its stream of three replicas.
bool openMatch(jsCtx* js, kvStore* kv, LoadMatch& m, std::string& why)
{
    std::string ignored;
    // A new code is drawn on every call, so an attempt repeated after a failure does not run into
    // the key that the failed one may already have stored.
    m.relay = relayMatchOf(canonicalInviteCode(newInviteCode(), ignored));
    uint64_t written = 0;
    // Create, unlike put, fails if the key exists, so two matches can never share a code and with
    // it a stream.
    natsStatus s = kvStore_CreateString(&written, kv, ("match." + m.relay.name).c_str(), "opened by the load");
    if (s != NATS_OK) {
        why = "cannot keep a code: " + natsText(s);
        return false;
    }
    // As the host's link makes a match's stream.
    jsErrCode code = jsErrCode(0);
    s = addMatchStream(js, m.relay, RelayLimits{}.keepSeconds, code);
    if (s != NATS_OK) {
        why = "cannot open a match: " + natsText(s);
        return false;
    }
    return true;
}

// Publishes the matches of one thread at their times.
void playMatches(std::vector<LoadMatch*> mine, double until)
{
    using Due = std::pair<double, LoadMatch*>;
    // Holds one entry for each match, its next message, with the earliest on top. Later messages
    // are added as their predecessors go, which keeps the queue as small as the number of matches.
    std::priority_queue<Due, std::vector<Due>, std::greater<Due>> queue;
    for (LoadMatch* m : mine)
        queue.push({m->start + m->rec->messages[0].at, m});
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MaxWait = 2000;
    while (!queue.empty()) {
        // Copied, since pop() below removes the entry. It is the earliest of all, so if it lies
        // beyond the end every other one does too and the thread is finished.
        auto [at, m] = queue.top();
        if (at >= until)
            return;
        queue.pop();
        sleepUntil(at);
        const Recorded& r = m->rec->messages[m->next];
        const int i = r.side == NetSide::Host ? 0 : 1;
        // Encoded anew for each match, because the secret and the context are the match's own; the
        // bytes of the recorded game would not do for another one.
        const std::string bytes = encodeNetMessage(r.message, m->relay.secret, load.context(*m));
        const std::string subject = m->relay.subject(r.side);
        // The same form that messageArrived() and publishFailed() take apart. It is also what lets
        // the relay store a message once when it is sent again.
        const std::string id = std::string(netSideName(r.side)) + "-" + std::to_string(r.message.seq);
        natsMsg* msg = nullptr;
        if (r.message.seq >= 1 && r.message.seq <= m->rec->perSide[i] &&
            natsMsg_Create(&msg, subject.c_str(), nullptr, bytes.data(), int(bytes.size())) == NATS_OK &&
            natsMsgHeader_Set(msg, "Nats-Msg-Id", id.c_str()) == NATS_OK) {
            // Both times are stored before the publish, because the other side may have the
            // message on another thread before the call returns. It would then find 0 as the time
            // of sending and leave the message out.
            m->due[i][r.message.seq - 1] = at;
            m->sent[i][r.message.seq - 1] = now();
            if (at >= load.windowFrom)
                load.lateness.add(now() - at);
            if (js_PublishMsgAsync(m->sides[i].connection->js, &msg, &options) == NATS_OK) {
                load.published.fetch_add(1, std::memory_order_relaxed);
                load.bytes.fetch_add(bytes.size(), std::memory_order_relaxed);
            } else {
                load.failedPublishes.fetch_add(1);
            }
        }
        natsMsg_Destroy(msg);
        // Due times count from the match's own start, not from the message before, so delays do
        // not add up: a start at 100 s and a message at 2.5 s make 102.5 s however late the last
        // one went.
        if (++m->next < m->rec->messages.size())
            queue.push({m->start + m->rec->messages[m->next].at, m});
    }
}

std::string fixed(double value, int digits = 1)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    return text;
}

double quantileOf(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    // Sorts its own copy, so the caller's order stays. The rank is rounded to the nearest value:
    // for four values and 0.5 it is 0.5 * 3 + 0.5 = 2, the third smallest. No values give 0.
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

int run(const Options& o)
{
    const auto env = readEnv(o.relayDir + "/relay.env");
    // Checked here because playGame() and gameEnv() fetch both with at(), which would throw.
    if (!env.count("KESS_RELAY_URLS") || !env.count("KESS_RELAY_CREDENTIALS")) {
        std::fprintf(stderr, "relay_benchmark: no relay in %s (scripts/relay.sh start DIR)\n", o.relayDir.c_str());
        return 1;
    }
    RelayAccess access;
    std::string why;
    if (!parseRelayUrls(env.at("KESS_RELAY_URLS"), access, why) ||
        !readRelayKey(env.at("KESS_RELAY_CREDENTIALS"), access, why)) {
        std::fprintf(stderr, "relay_benchmark: %s\n", why.c_str());
        return 1;
    }
    // subscribe() reads the reader's heartbeat through this pointer, so it has to be set before
    // the first match is opened.
    load.options = &o;
    std::map<std::string, std::string> figures;
    figures["label"] = o.label;
    auto writeFigures = [&] {
        std::ofstream out(o.summary);
        for (auto& [k, v] : figures)
            out << k << "=" << v << "\n";
    };

    // 1. The recordings: real games through the relay alone.
    std::vector<Recording> recordings(size_t(o.games));
    std::vector<GameResult> alone(size_t(o.games));
    for (int g = 0; g < o.games; ++g) {
        alone[g] = playGame(o, env, timeOfGame(g), "alone-" + std::to_string(g));
        Recording& rec = recordings[g];
        rec.time = timeOfGame(g);
        rec.keyLines = alone[g].hostLines;
        // The outcomes under load are compared with these, so a game that fails even alone leaves
        // nothing to measure against and ends the run.
        if (!alone[g].fine()) {
            std::printf("# recorded game %d went wrong: host %d, guest %d: %s\n", g, alone[g].hostStatus,
                        alone[g].guestStatus, alone[g].why.substr(0, 300).c_str());
            return 1;
        }
        if (!readRecording(access, alone[g].code, alone[g].hostRecording, rec, why)) {
            std::printf("# %s\n", why.c_str());
            return 1;
        }
    }
    double recordedSeconds = 1e9, bytesPerMinute = 0, messagesPerMinute = 0;
    for (const Recording& r : recordings) {
        recordedSeconds = std::min(recordedSeconds, r.messages.back().at);
        // A mean over the recordings of their bytes a minute: 30,000 bytes in 75 s are 24,000 a
        // minute, and with two games each adds half of its own figure. Taking at least one second
        // avoids a division by nothing.
        bytesPerMinute += r.bytes / std::max(1.0, r.seconds) * 60 / double(recordings.size());
        messagesPerMinute += double(r.messages.size()) / std::max(1.0, r.seconds) * 60 / double(recordings.size());
    }
    figures["recorded_seconds"] = fixed(recordedSeconds);
    figures["payload_bytes_minute"] = fixed(bytesPerMinute, 0);
    figures["messages_minute"] = fixed(messagesPerMinute, 0);
    // A match that starts at the very beginning of the ramp must still have messages at the
    // window's end, with a second to spare. Recordings of 75 s and a ramp of 10 s allow 64 s, so
    // the 30 s asked for stand; recordings of 40 s cut them to 29.
    const double window = std::min(o.window, recordedSeconds - o.ramp - 1);
    if (window < 5) {
        std::printf("# the recorded games (%.0f s) are too short for a ramp of %.0f s and a window\n", recordedSeconds,
                    o.ramp);
        return 1;
    }

    // The nodes at rest.
    const NodeSample rest0 = sampleNodes(o.relayDir);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const NodeSample rest1 = sampleNodes(o.relayDir);
    // CPU seconds spent per second, that is, cores in use. It is taken away from the later figures
    // so that they show what the matches cost, not the cluster's own upkeep.
    const double idleCores = (rest1.cpuSeconds - rest0.cpuSeconds) / (rest1.at - rest0.at);

    // 2. The matches: opened, each side with its reader, then played.
    const int connectionCount = o.connections > 0 ? o.connections : std::min(2 * o.matches, 800);
    std::vector<std::unique_ptr<Connection>> connections;
    for (int c = 0; c < connectionCount; ++c) {
        connections.push_back(std::make_unique<Connection>());
        if (!openConnection(access, *connections.back(), why)) {
            std::printf("# connection %d: %s\n", c, why.c_str());
            return 1;
        }
    }
    std::vector<std::unique_ptr<LoadMatch>> matches;
    for (int i = 0; i < o.matches; ++i) {
        auto m = std::make_unique<LoadMatch>();
        m->rec = &recordings[size_t(i) % recordings.size()];
        for (int s = 0; s < 2; ++s) {
            // The brackets at the end set the times to 0, which everywhere means "not yet".
            m->due[s].reset(new std::atomic<double>[m->rec->perSide[s]]());
            m->sent[s].reset(new std::atomic<double>[m->rec->perSide[s]]());
            m->got[s].reset(new std::atomic<double>[m->rec->perSide[s]]());
            m->sides[s].match = m.get();
            m->sides[s].self = s == 0 ? NetSide::Host : NetSide::Guest;
            // Dealt out in turn: with 200 connections match 0 uses 0 and 1, match 1 uses 2 and 3,
            // and after the last one it starts over. Host and guest share a connection only when
            // there is just one.
            Connection* c = connections[size_t(2 * i + s) % connections.size()].get();
            m->sides[s].connection = c;
            c->sides.push_back(&m->sides[s]);
        }
        matches.push_back(std::move(m));
    }
    const double openFrom = now();
    std::atomic<int> opened{0}, nextToOpen{0};
    std::string openError, readError;
    std::atomic<int> unreadable{0};
    std::mutex openLock;
    {
        std::vector<std::thread> openers;
        for (int t = 0; t < 16; ++t)
            openers.emplace_back([&, t] {
                Connection& c = *connections[size_t(t) % connections.size()];
                kvStore* kv = nullptr;
                // A thread that cannot open the bucket leaves without taking a match, so the
                // others open its share.
                if (js_KeyValue(&kv, c.js, "kess-codes") != NATS_OK)
                    return;
                // The shared counter hands each index to one thread. Setting it to the number of
                // matches, as done below, therefore stops all threads once they have finished the
                // match in hand.
                for (int i; (i = nextToOpen.fetch_add(1)) < o.matches;) {
                    // What the relay refuses for a while (a leader being chosen) is asked again.
                    std::string failed;
                    bool done = false;
                    for (int attempt = 0; attempt < 5 && !done; ++attempt)
                        if (!(done = openMatch(c.js, kv, *matches[size_t(i)], failed)))
                            std::this_thread::sleep_for(std::chrono::seconds(1));
                    if (!done) {
                        // The empty name marks the match as not opened. It is needed because
                        // openMatch() has already filled in the name by the time the relay
                        // refuses.
                        matches[size_t(i)]->relay.name.clear();
                        std::lock_guard<std::mutex> hold(openLock);
                        if (openError.empty())
                            openError = failed;
                        nextToOpen = o.matches;
                        break;
                    }
                    ++opened;
                    for (Side& side : matches[size_t(i)]->sides)
                        for (int attempt = 0; attempt < 3 && !side.sub; ++attempt)
                            if (!subscribe(side, failed))
                                std::this_thread::sleep_for(std::chrono::seconds(1));
                    if (!matches[size_t(i)]->sides[0].sub || !matches[size_t(i)]->sides[1].sub) {
                        // Many matches that cannot be read: the relay has stopped answering.
                        std::lock_guard<std::mutex> hold(openLock);
                        if (readError.empty())
                            readError = failed;
                        if (++unreadable > 20)
                            nextToOpen = o.matches;
                    }
                }
                kvStore_Destroy(kv);
            });
        for (std::thread& t : openers)
            t.join();
    }
    const double openSeconds = now() - openFrom;
    // A match that could not be opened is not played; nor is one whose readers failed.
    std::vector<LoadMatch*> playing;
    for (auto& m : matches) {
        if (m->relay.name.empty() || !m->sides[0].sub || !m->sides[1].sub)
            continue;
        playing.push_back(m.get());
        load.bySubject[m->relay.subject(NetSide::Host)] = m.get();
        load.bySubject[m->relay.subject(NetSide::Guest)] = m.get();
    }
    const NodeSample afterOpen = sampleNodes(o.relayDir);
    figures["matches"] = std::to_string(playing.size());
    figures["asked"] = std::to_string(o.matches);
    figures["opened_per_second"] = fixed(double(opened) / std::max(0.001, openSeconds));
    figures["open_error"] = openError;
    figures["opened"] = std::to_string(opened);
    figures["open_seconds"] = fixed(openSeconds, 0);
    figures["unreadable"] = std::to_string(unreadable);
    figures["read_error"] = readError;
    figures["connections"] = std::to_string(connections.size());
    // Still writes its figures and returns 0, so the script gets a line with no matches and the
    // reason, rather than a failed run.
    if (playing.empty()) {
        std::printf("%s: no match could be opened: %s\n", o.label.c_str(), openError.c_str());
        writeFigures();
        return 0;
    }
    if (o.openOnly) {
        // Open matches that nobody plays: what they hold, and what the cluster spends on them.
        std::this_thread::sleep_for(std::chrono::seconds(5));
        // The pause before lets the work of opening settle, so these ten seconds show what matches
        // cost by merely being open.
        const NodeSample a = sampleNodes(o.relayDir);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const NodeSample b = sampleNodes(o.relayDir);
        const double cores = (b.cpuSeconds - a.cpuSeconds) / (b.at - a.at);
        figures["open_cores"] = fixed(cores, 2);
        figures["idle_cores"] = fixed(idleCores, 2);
        // Milliseconds of CPU for one match in one second: 1.5 cores against 0.5 at rest with 100
        // matches are 10 ms.
        figures["open_cpu_ms_per_match_second"] = fixed(1000 * (cores - idleCores) / double(playing.size()), 3);
        figures["rss_mb"] = fixed(b.rssBytes / 1e6, 0);
        figures["rest_rss_mb"] = fixed(rest1.rssBytes / 1e6, 0);
        figures["rss_kb_per_open_match"] = fixed((b.rssBytes - rest1.rssBytes) / double(playing.size()) / 1e3, 0);
        writeFigures();
        return 0;
    }

    // A fixed seed spreads the starts over the ramp in the same way in every run, so that runs can
    // be compared.
    std::mt19937 random(7);
    // A second ahead, which gives the threads below time to start before the first message is due.
    const double t0 = now() + 1;
    for (LoadMatch* m : playing)
        m->start = t0 + std::uniform_real_distribution<double>(0, o.ramp)(random);
    load.windowFrom = t0 + o.ramp;
    load.windowTo = load.windowFrom + window;
    load.killedAt = load.windowFrom + o.killAt;
    std::atomic<bool> stop{false};
    // Readers made again after their client found another node, many at once as the
    // players' programs would; publishes sent again.
    std::thread keeper([&] {
        while (!stop) {
            for (auto& c : connections)
                if (c->reconnected.exchange(false))
                    for (Side* s : c->sides)
                        s->renew = true;
            sendRetries();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::vector<std::thread> renewers;
    std::mutex renewLock;
    std::vector<double> renewals;   // how long making a reader again took
    for (size_t t = 0; t < 32; ++t)
        renewers.emplace_back([&, t] {
            std::string failed;
            while (!stop) {
                // Steps of 32 give each match to exactly one of the 32 threads, so two of them
                // never make the same reader again at once.
                for (size_t i = t; i < playing.size(); i += 32)
                    for (Side& s : playing[i]->sides)
                        if (s.renew.exchange(false)) {
                            const double from = now();
                            // Held until the new subscription stands, so the count before a kill
                            // cannot ask about one that is being destroyed. A failed attempt sets
                            // the flag again and is repeated about 20 ms later.
                            std::lock_guard<std::mutex> holdSub(s.subLock);
                            if (!subscribe(s, failed))
                                s.renew = true;
                            std::lock_guard<std::mutex> hold(renewLock);
                            renewals.push_back(now() - from);
                        }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    std::vector<std::thread> players;
    const size_t threads = std::min<size_t>(8, playing.size());
    for (size_t t = 0; t < threads; ++t) {
        std::vector<LoadMatch*> mine;
        // Deals the matches out in turn, so each has one player thread, as its plain next index
        // requires, and the threads carry about the same load.
        for (size_t i = t; i < playing.size(); i += threads)
            mine.push_back(playing[i]);
        players.emplace_back(playMatches, mine, load.windowTo);
    }
    // The real games again, beside the load, from the window's start.
    std::vector<GameResult> loaded(size_t(o.games));
    // On a thread of its own, because the games outlast the window and this thread has to take its
    // samples and do the kill on time. Each game writes to its own element of the results.
    std::thread sample([&] {
        sleepUntil(load.windowFrom);
        std::vector<std::thread> games;
        for (int g = 0; g < o.games; ++g)
            games.emplace_back([&, g] { loaded[g] = playGame(o, env, timeOfGame(g), "loaded-" + std::to_string(g)); });
        for (std::thread& t : games)
            t.join();
    });
    sleepUntil(load.windowFrom);
    const NodeSample w0 = sampleNodes(o.relayDir);
    const uint64_t published0 = load.published, bytes0 = load.bytes;
    std::map<std::string, int> onKilledNode;
    if (o.killNode > 0) {
        // The tally has to be taken while the node still lives, and close to the kill, since
        // leaders can move. It notes for each match what the node holds, as bits: 1 the stream's
        // leader, 2 a side's client, 4 a reader's leader; 5 is leader and reader.
        sleepUntil(load.killedAt - 2);
        const std::string node = "kess-" + std::to_string(o.killNode);
        const std::string url = env.count("KESS_RELAY_NODE_" + std::to_string(o.killNode))
                                    ? env.at("KESS_RELAY_NODE_" + std::to_string(o.killNode))
                                    : "";
        for (LoadMatch* m : playing) {
            jsStreamInfo* info = nullptr;
            if (js_GetStreamInfo(&info, connections[0]->js, m->relay.stream().c_str(), nullptr, nullptr) == NATS_OK &&
                info->Cluster && info->Cluster->Leader && node == info->Cluster->Leader)
                onKilledNode[m->relay.name] |= 1;
            jsStreamInfo_Destroy(info);
            for (Side& s : m->sides) {
                if (!url.empty() && s.connection->url == url)
                    onKilledNode[m->relay.name] |= 2;
                jsConsumerInfo* consumer = nullptr;
                std::lock_guard<std::mutex> holdSub(s.subLock);
                if (s.sub && natsSubscription_GetConsumerInfo(&consumer, s.sub, nullptr, nullptr) == NATS_OK &&
                    consumer->Cluster && consumer->Cluster->Leader && node == consumer->Cluster->Leader)
                    onKilledNode[m->relay.name] |= 4;
                jsConsumerInfo_Destroy(consumer);
            }
        }
        sleepUntil(load.killedAt);
        // Asking about many matches can take longer than the two seconds allowed, so the stalls
        // are counted from the real moment and not from the plan.
        load.killedAt = now();
        std::system((std::string(KESS_SOURCE_DIR) + "/scripts/relay.sh kill " + o.relayDir + " " +
                     std::to_string(o.killNode) + " >/dev/null 2>&1")
                        .c_str());
    }
    sleepUntil(load.windowTo);
    const NodeSample w1 = sampleNodes(o.relayDir);
    const uint64_t publishedInWindow = load.published - published0, bytesInWindow = load.bytes - bytes0;
    for (std::thread& t : players)
        t.join();
    // What was sent in the window has this long to arrive (a match after a kill, longer).
    const double drainUntil = now() + (o.killNode > 0 ? 40 : 10);
    // Ends early once all that was published has either arrived or been given up. The keeper and
    // the renewers are still at work here, so messages sent again and readers made again can still
    // fill the gap.
    while (now() < drainUntil && load.received + load.failedPublishes < load.published)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The real games run past the window and are waited for before stop is set; until then the
    // keeper and the renewers go on serving the loaded matches beside them.
    sample.join();
    stop = true;
    keeper.join();
    for (std::thread& t : renewers)
        t.join();

    // The bytes the relay keeps for a match, over its three replicas, a minute of play.
    double stored = 0;
    int storedCount = 0;
    // Asks about some twenty matches spread evenly over all, not about every one: 100 matches give
    // steps of 5.
    for (size_t i = 0; i < playing.size() && storedCount < 20; i += std::max<size_t>(1, playing.size() / 20)) {
        jsStreamInfo* info = nullptr;
        if (js_GetStreamInfo(&info, connections[0]->js, playing[i]->relay.stream().c_str(), nullptr, nullptr) ==
            NATS_OK) {
            const double played = std::max(1.0, load.windowTo - playing[i]->start);
            // The stream reports the bytes of one replica. 40,000 bytes after 40 s of play make
            // 40,000 * 3 / 40 * 60 = 180,000 a minute for the cluster.
            stored += double(info->State.Bytes) * 3 / played * 60;
            ++storedCount;
        }
        jsStreamInfo_Destroy(info);
    }
    const double n = double(playing.size());
    const double cores = (w1.cpuSeconds - w0.cpuSeconds) / (w1.at - w0.at);
    const double minutes = (w1.at - w0.at) / 60;
    const uint64_t keysDelivered = load.delivery.total();
    figures["p50_ms"] = fixed(1000 * load.delivery.quantile(0.5), 2);
    figures["p99_ms"] = fixed(1000 * load.delivery.quantile(0.99), 2);
    figures["max_ms"] = fixed(1000 * load.delivery.quantile(1.0), 1);
    // Read this beside the delivery times: if it is large, the generator itself could not keep its
    // pace and the load was not the one asked for.
    figures["late_p99_ms"] = fixed(1000 * load.lateness.quantile(0.99), 2);
    figures["keys_delivered"] = std::to_string(keysDelivered);
    figures["published_per_second"] = fixed(double(publishedInWindow) / (w1.at - w0.at), 0);
    // The comparison comes first because the counters are unsigned: if more arrived than were
    // published and not given up, the difference would wrap round to a huge number instead of
    // being 0.
    figures["lost"] = std::to_string(load.published - load.failedPublishes > load.received
                                         ? load.published - load.failedPublishes - load.received
                                         : 0);
    figures["failed_publishes"] = std::to_string(load.failedPublishes);
    figures["retried"] = std::to_string(load.retried);
    figures["idle_cores"] = fixed(idleCores, 2);
    figures["cores"] = fixed(cores, 2);
    figures["cpu_ms_per_match_second"] = fixed(1000 * (cores - idleCores) / n, 3);
    figures["rss_mb"] = fixed(w1.rssBytes / 1e6, 0);
    figures["rest_rss_mb"] = fixed(rest1.rssBytes / 1e6, 0);
    figures["rss_kb_per_match"] = fixed((w1.rssBytes - rest1.rssBytes) / n / 1e3, 0);
    figures["rss_kb_per_open_match"] = fixed((afterOpen.rssBytes - rest1.rssBytes) / n / 1e3, 0);
    figures["io_kb_per_match_minute"] = fixed((w1.ioBytes - w0.ioBytes) / n / minutes / 1e3, 1);
    figures["disk_kb_per_match_minute"] = fixed((w1.diskBytes - w0.diskBytes) / n / minutes / 1e3, 1);
    figures["sent_kb_per_match_minute"] = fixed(double(bytesInWindow) / n / minutes / 1e3, 2);
    figures["stored_kb_per_match_minute"] = fixed(storedCount ? stored / storedCount / 1e3 : 0, 2);
    int identical = 0;
    for (int g = 0; g < o.games; ++g) {
        // The guest needs no comparison of its own, since fine() already demands that its lines
        // equal the host's.
        const bool same = loaded[g].fine() && loaded[g].hostLines == alone[g].hostLines;
        identical += same ? 1 : 0;
        if (!same)
            std::printf("# game %d under load went another way: host %d, guest %d: %s\n", g, loaded[g].hostStatus,
                        loaded[g].guestStatus, loaded[g].why.substr(0, 300).c_str());
    }
    figures["renewals"] = std::to_string(renewals.size());
    figures["renewal_median_ms"] = fixed(1000 * quantileOf(renewals, 0.5), 0);
    figures["renewal_max_ms"] = fixed(1000 * quantileOf(renewals, 1.0), 0);
    figures["identical"] = std::to_string(identical) + "/" + std::to_string(o.games);
    if (o.killNode > 0) {
        // Stalls of all matches, of those with any part on the killed node, and of those with just
        // one part there. The last are picked by the exact value 1, 2 or 4, so a match with 5
        // counts as touched but in none of the three.
        std::vector<double> all, touched, byWhat[3];
        int never = 0;
        for (LoadMatch* m : playing) {
            // The longest a message due after the kill waited for the other side.
            double stall = 0;
            // Measured from the time due, so waiting before a repeated publish is included. A
            // message that went but never arrived stands for 1e9 s, which marks the match as never
            // resumed and pulls the highest figures up with it.
            for (int i = 0; i < 2; ++i)
                for (size_t k = 0; k < m->rec->perSide[i]; ++k)
                    if (const double due = m->due[i][k]; due >= load.killedAt && m->sent[i][k] > 0)
                        stall = std::max(stall, m->got[i][k] > 0 ? m->got[i][k] - due : 1e9);
            never += stall >= 1e9 ? 1 : 0;
            all.push_back(stall);
            auto on = onKilledNode.find(m->relay.name);
            if (on == onKilledNode.end())
                continue;
            touched.push_back(stall);
            // Only this one of the match's parts was on the node: its own share of the stall.
            for (int what = 0; what < 3; ++what)
                if (on->second == 1 << what)
                    byWhat[what].push_back(stall);
        }
        const char* whatNames[] = {"leader", "client", "reader"};
        for (int what = 0; what < 3; ++what) {
            figures[std::string("stall_only_") + whatNames[what]] = std::to_string(byWhat[what].size());
            figures[std::string("stall_only_") + whatNames[what] + "_median_ms"] =
                fixed(1000 * quantileOf(byWhat[what], 0.5), 0);
        }
        figures["stall_all_median_ms"] = fixed(1000 * quantileOf(all, 0.5), 0);
        figures["stall_all_p95_ms"] = fixed(1000 * quantileOf(all, 0.95), 0);
        figures["stall_touched"] = std::to_string(touched.size());
        figures["stall_median_ms"] = fixed(1000 * quantileOf(touched, 0.5), 0);
        figures["stall_p95_ms"] = fixed(1000 * quantileOf(touched, 0.95), 0);
        figures["stall_max_ms"] = fixed(1000 * quantileOf(touched, 1.0), 0);
        figures["never_resumed"] = std::to_string(never);
        int leaders = 0, clients = 0, readers = 0;
        // Unlike the groups above these overlap: a match with 5 is counted both as a leader and as
        // a reader.
        for (auto& [name, how] : onKilledNode) {
            leaders += how & 1 ? 1 : 0;
            clients += how & 2 ? 1 : 0;
            readers += how & 4 ? 1 : 0;
        }
        figures["stall_leaders"] = std::to_string(leaders);
        figures["stall_clients"] = std::to_string(clients);
        figures["stall_readers"] = std::to_string(readers);
    }

    // Subscriptions go before the context and the connection they were made from. The threads that
    // publish or make readers again have been joined by now, so none of them still uses what is
    // destroyed here.
    for (auto& c : connections) {
        for (Side* s : c->sides)
            if (s->sub)
                natsSubscription_Destroy(s->sub);
        jsCtx_Destroy(c->js);
        natsConnection_Destroy(c->nc);
    }
    writeFigures();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    // Arguments are read as pairs of a name and a value, so a switch needs its value too:
    // "--open-only 1".
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--relay-dir")
            o.relayDir = value;
        else if (name == "--matches")
            o.matches = std::max(1, std::atoi(value.c_str()));
        else if (name == "--games")
            o.games = std::clamp(std::atoi(value.c_str()), 1, 8);
        else if (name == "--game-seconds")
            o.gameSeconds = std::clamp(std::atoi(value.c_str()), 20, 600);
        else if (name == "--ramp")
            o.ramp = std::atof(value.c_str());
        else if (name == "--window")
            o.window = std::atof(value.c_str());
        else if (name == "--heartbeat-polls")
            o.heartbeatPolls = std::atoi(value.c_str());
        else if (name == "--kill-node")
            o.killNode = std::clamp(std::atoi(value.c_str()), 0, 3);
        else if (name == "--kill-at")
            o.killAt = std::atof(value.c_str());
        else if (name == "--connections")
            o.connections = std::atoi(value.c_str());
        else if (name == "--reader-heartbeat-ms")
            o.readerHeartbeatMs = std::atoi(value.c_str());
        else if (name == "--open-only")
            o.openOnly = value == "1";
        else if (name == "--summary")
            o.summary = value;
        else if (name == "--label")
            o.label = value;
        else {
            std::fprintf(stderr, "relay_benchmark: unknown option %s\n", name.c_str());
            return 64;
        }
    }
    if (o.relayDir.empty() || o.summary.empty()) {
        std::fprintf(stderr, "usage: relay_benchmark --relay-dir DIR --summary FILE [--matches N] [--games K] ...\n");
        return 64;
    }
    // Has to come before the first connection, as the clients made by connectClient() all deliver
    // through this pool.
    nats_SetMessageDeliveryPoolSize(8);
    const int status = run(o);
    // Shuts the library down after run() has returned, whichever way it ended, so nothing may use
    // a connection after this.
    nats_Close();
    return status;
}
