// Matches through a relay on this machine: scripts/relay.sh starts three nats-server nodes
// on 127.0.0.1 for this program and stops them at its end (its watchdog stops them too,
// should this program die). Every wait here has a deadline. With --own-network (ctest's
// relay_partition) the program runs in a network namespace of its own, where nftables
// may cut a node off; it ends with 77 (skipped) when the machine refuses one.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "hosts/common/relay_link.h"
#include "hosts/headless/headless_options.h"
#include "platform/net_protocol.h"
#include "platform/replay.h"
#include "platform/sha256.h"
#include "net_program.h"
#include "test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using net_programs::Program, net_programs::readFile, net_programs::keyLines;

std::string relayScript()
{
    return std::string(KESS_SOURCE_DIR) + "/scripts/relay.sh";
}

// Starts a cluster in a new folder under /tmp (it stops by itself after `seconds`); true
// when it came up. What its relay.env says goes into env.
bool startCluster(std::string& folder, std::map<std::string, std::string>& env, int seconds)
{
    char pattern[] = "/tmp/kess-relay-XXXXXX";
    folder = mkdtemp(pattern);
    const bool up = std::system((relayScript() + " start " + folder + " " + std::to_string(seconds) + " >" + folder +
                                 "/start.out 2>&1")
                                    .c_str()) == 0;
    std::ifstream in(folder + "/relay.env");
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            env[line.substr(0, eq)] = line.substr(eq + 1);
    return up;
}

void stopCluster(const std::string& folder)
{
    std::system((relayScript() + " stop " + folder + " && rm -rf " + folder).c_str());
}

RelayAccess accessOf(std::map<std::string, std::string>& env, const std::string& key)
{
    RelayAccess a;
    std::string why;
    EXPECT_TRUE(parseRelayUrls(env["KESS_RELAY_URLS"], a, why)) << why;
    EXPECT_TRUE(readRelayKey(env[key], a, why)) << why;
    return a;
}

// The cluster of this program's run, and what its relay.env says.
class Relay : public ::testing::Environment {
public:
    static inline std::string folder;
    static inline std::map<std::string, std::string> env;
    static inline bool up = false;
    static inline bool ours = true;
    static inline bool ownNetwork = false;   // --own-network: in a namespace of its own

    static std::string script() { return relayScript(); }

    void SetUp() override
    {
        if (std::system("command -v nats-server >/dev/null 2>&1") != 0)
            return;
        // KESS_RELAY_DIR: a relay started by hand (scripts/relay.sh start DIR), left running.
        const char* given = std::getenv("KESS_RELAY_DIR");
        if (given && !ownNetwork) {
            folder = given;
            ours = false;
            up = true;
            std::ifstream in(folder + "/relay.env");
            for (std::string line; std::getline(in, line);)
                if (const size_t eq = line.find('='); eq != std::string::npos)
                    env[line.substr(0, eq)] = line.substr(eq + 1);
        } else {
            up = startCluster(folder, env, 600);
        }
    }

    void TearDown() override
    {
        if (!folder.empty() && ours)
            stopCluster(folder);
    }

    static RelayAccess access(const std::string& key = "KESS_RELAY_CREDENTIALS") { return accessOf(env, key); }
    static RelayAccess watcherAccess() { return access("KESS_RELAY_WATCHER_CREDENTIALS"); }
    // What a program takes the key from.
    static std::vector<std::string> playerKey() { return {"KESS_RELAY_KEY=" + env["KESS_RELAY_CREDENTIALS"]}; }
    static std::vector<std::string> watcherKey() { return {"KESS_RELAY_KEY=" + env["KESS_RELAY_WATCHER_CREDENTIALS"]}; }
    // Node N (1 to 3) of the cluster: killed, started again, cut off, let through.
    static bool node(const std::string& what, int n)
    {
        return std::system((script() + " " + what + " " + folder + " " + std::to_string(n)).c_str()) == 0;
    }
};

#define NEED_RELAY()                                                       \
    if (!Relay::up)                                                        \
    GTEST_SKIP() << "no relay: nats-server is missing or did not start (" \
                 << Relay::folder << ")"

ReplayStart someStart()
{
    ReplayStart start;
    start.timeOfDay = 3600;
    start.settings = "settings bytes";
    return start;
}

NetMessage keysTo(int64_t horizon)
{
    NetMessage m;
    m.kind = NetKind::Keys;
    m.horizon = horizon;
    m.keys = {{horizon, "a"}};
    return m;
}

// A match with its host and guest linked.
struct Match {
    std::unique_ptr<RelayLink> host, guest;
    std::string code;
    std::vector<std::string> hostNotices, guestNotices;

    explicit Match(RelayLimits limits = {})
    {
        // The tests open many matches with one key; the cap has a test of its own.
        limits.matchesPerHolder = 1000;
        std::string why;
        host = RelayLink::host(Relay::access(), limits, why);
        if (!host) {
            ADD_FAILURE() << why;
            return;
        }
        host->notice = [this](const std::string& t) { hostNotices.push_back(t); };
        code = host->invitation();
        // The host publishes its start before the guest comes and waits for it after.
        std::thread hostSide([&] { EXPECT_TRUE(host->waitForGuest(someStart(), 30, why)) << why; });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        NetMessage header;
        std::string joinWhy;
        guest = RelayLink::join(Relay::access(), code, NetSide::Guest, 30, header, joinWhy);
        hostSide.join();
        if (!guest) {
            ADD_FAILURE() << joinWhy;
            return;
        }
        guest->notice = [this](const std::string& t) { guestNotices.push_back(t); };
        EXPECT_EQ(header.kind, NetKind::Header);
        EXPECT_EQ(header.start.settings, "settings bytes");
        EXPECT_EQ(header.start.timeOfDay, 3600);
        // The link is up: each side hears of it once (and reads nothing before it did).
        EXPECT_TRUE(host->reconnected());
        EXPECT_TRUE(guest->reconnected());
    }
    bool ready() const { return host && guest; }
};

// The next messages of a link, up to `count`, within `seconds`.
std::vector<NetMessage> receiveSome(NetPort& port, size_t count, double seconds = 20)
{
    std::vector<NetMessage> got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
    while (got.size() < count && Clock::now() < deadline)
        if (std::optional<NetMessage> m = port.receive(0.1))
            got.push_back(*m);
    return got;
}

std::vector<int64_t> horizons(const std::vector<NetMessage>& messages)
{
    std::vector<int64_t> h;
    for (const NetMessage& m : messages)
        if (m.kind == NetKind::Keys)
            h.push_back(m.horizon);
    return h;
}

TEST(Relay, AMatchCarriesMessagesBothWaysInOrder)
{
    NEED_RELAY();
    Match match;
    ASSERT_TRUE(match.ready());
    EXPECT_FALSE(match.host->reconnected());
    EXPECT_FALSE(match.guest->reconnected());
    for (int i = 1; i <= 5; ++i)
        match.host->send(keysTo(i));
    NetMessage hash;
    hash.kind = NetKind::Hash;
    hash.poll = 5;
    hash.stateHash = 0x1234567890abcdefULL;
    match.host->send(hash);
    const std::vector<NetMessage> atGuest = receiveSome(*match.guest, 6);
    ASSERT_EQ(atGuest.size(), 6u);
    EXPECT_EQ(horizons(atGuest), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(atGuest.back().kind, NetKind::Hash);
    EXPECT_EQ(atGuest.back().stateHash, 0x1234567890abcdefULL);

    for (int i = 6; i <= 8; ++i)
        match.guest->send(keysTo(i));
    EXPECT_EQ(horizons(receiveSome(*match.host, 3)), (std::vector<int64_t>{6, 7, 8}));
    // Nothing more comes, and nothing of one's own comes back.
    EXPECT_FALSE(match.host->receive(0.3));
    EXPECT_FALSE(match.guest->receive(0.3));
    EXPECT_EQ(match.host->failure(), "");
    EXPECT_EQ(match.guest->failure(), "");
}

TEST(Relay, AWatcherReadsTheMatchFromItsStartInOrderAndEachBatchOnce)
{
    NEED_RELAY();
    Match match;
    ASSERT_TRUE(match.ready());
    match.host->send(keysTo(1));
    match.host->send(keysTo(2));
    NetMessage handOver = keysTo(3);
    handOver.handOver = true;
    handOver.logHash = 33;
    match.host->send(handOver);
    match.guest->send(keysTo(4));
    // The host sends its part again after the guest came back: a watcher takes it once.
    match.host->send(handOver);
    match.guest->send(keysTo(5));
    ASSERT_EQ(receiveSome(*match.guest, 4).size(), 4u);
    ASSERT_EQ(receiveSome(*match.host, 2).size(), 2u);

    NetMessage header;
    std::string why;
    std::unique_ptr<RelayLink> watcher =
        RelayLink::join(Relay::watcherAccess(), match.code, NetSide::Watcher, 20, header, why);
    ASSERT_TRUE(watcher) << why;
    EXPECT_TRUE(watcher->reconnected());
    EXPECT_EQ(header.start.settings, "settings bytes");
    const std::vector<NetMessage> seen = receiveSome(*watcher, 5);
    EXPECT_EQ(horizons(seen), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    // What comes later follows live.
    match.host->send(keysTo(6));
    EXPECT_EQ(horizons(receiveSome(*watcher, 1)), (std::vector<int64_t>{6}));
    // A watcher writes nothing on the match.
    watcher->send(keysTo(7));
    EXPECT_FALSE(match.host->receive(0.3));
}

TEST(Relay, TheReaderRefusesForgedAndReplayedMessages)
{
    NEED_RELAY();
    Match match;
    ASSERT_TRUE(match.ready());
    std::string why;
    // Sealed with another secret: left aside, and the match goes on.
    NetMessage forged = keysTo(1);
    forged.seq = 2;
    ASSERT_TRUE(match.host->publishBytes(NetSide::Host, encodeNetMessage(forged, "not the secret", "relay x"), why)) << why;
    ASSERT_TRUE(match.host->publishBytes(NetSide::Host, "garbage\n", why)) << why;
    match.host->send(keysTo(2));
    EXPECT_EQ(horizons(receiveSome(*match.guest, 1)), (std::vector<int64_t>{2})) << match.guest->failure();
    EXPECT_EQ(match.guestNotices.size(), 2u);
    for (const std::string& n : match.guestNotices)
        EXPECT_NE(n.find("refused a message on the relay"), std::string::npos) << n;
    EXPECT_EQ(match.guest->failure(), "");
}

TEST(Relay, AMessagePlayedInTwiceOrUnderTheOtherSideEndsTheLink)
{
    NEED_RELAY();
    struct Case {
        const char* what;
        NetSide sealedAs, publishedOn;
        uint64_t seq;
        const char* error;
    } cases[] = {
        {"a number already used", NetSide::Host, NetSide::Host, 1, "was due"},
        {"the host's message on the guest's subject", NetSide::Host, NetSide::Guest, 1, "as the guest's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Match match;
        ASSERT_TRUE(match.ready());
        // A message of the right code, as the relay could copy one it holds.
        NetMessage m = keysTo(9);
        m.from = c.sealedAs;
        m.seq = c.seq;
        std::string why;
        const RelayMatch names = relayMatchOf(canonicalInviteCode(match.code, why));
        NetPort& reader = c.publishedOn == NetSide::Host ? static_cast<NetPort&>(*match.guest) : *match.host;
        ASSERT_TRUE(match.host->publishBytes(c.publishedOn, encodeNetMessage(m, names.secret, "relay " + names.name), why))
            << why;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (reader.failure().empty() && Clock::now() < deadline)
            reader.receive(0.1);
        EXPECT_NE(reader.failure().find(c.error), std::string::npos) << reader.failure();
    }
}

TEST(Relay, TheSpectatorsKeyCannotWrite)
{
    NEED_RELAY();
    Match match;
    ASSERT_TRUE(match.ready());
    NetMessage header;
    std::string why;
    std::unique_ptr<RelayLink> watcher =
        RelayLink::join(Relay::watcherAccess(), match.code, NetSide::Watcher, 20, header, why);
    ASSERT_TRUE(watcher) << why;
    EXPECT_FALSE(watcher->publishBytes(NetSide::Host, "anything", why));
    // The host opens no match with it.
    EXPECT_FALSE(RelayLink::host(Relay::watcherAccess(), {}, why));
    // And nothing came to the players.
    EXPECT_FALSE(match.guest->receive(0.3));
}

TEST(Relay, AMessageOverTheSizeLimitIsRefusedAndOtherMatchesGoOn)
{
    NEED_RELAY();
    Match big, other;
    ASSERT_TRUE(big.ready() && other.ready());
    std::string why;
    EXPECT_FALSE(big.host->publishBytes(NetSide::Host, std::string(70 * 1024, 'x'), why));
    EXPECT_NE(why, "");
    other.host->send(keysTo(1));
    EXPECT_EQ(horizons(receiveSome(*other.guest, 1)), (std::vector<int64_t>{1}));
    big.host->send(keysTo(1));
    EXPECT_EQ(horizons(receiveSome(*big.guest, 1)), (std::vector<int64_t>{1}));
}

TEST(Relay, CodesThatNameNoMatchAreRefusedAndOneKeyOpensMatchesUpToItsCap)
{
    NEED_RELAY();
    NetMessage header;
    std::string why;
    struct Case {
        const char* code;
        const char* error;
    } cases[] = {
        {"ABCDE-FGHJK", "no match with the code"},
        {"abcde fghjk", "no match with the code"},
        {"ABCDE-FGHJ0", "an invite code is 10"},
        {"ABCDE", "an invite code is 10"},
        {"ABCDE-FGHJKM", "an invite code is 10"},
        {"", "an invite code is 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(RelayLink::join(Relay::access(), c.code, NetSide::Guest, 5, header, why));
        EXPECT_NE(why.find(c.error), std::string::npos) << why;
    }
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(canonicalInviteCode(newInviteCode(), why).size(), 10u);

    RelayLimits one;
    one.matchesPerHolder = 1;
    // Earlier tests opened matches with the players' key already.
    EXPECT_FALSE(RelayLink::host(Relay::access(), one, why));
    EXPECT_NE(why.find("the most it may"), std::string::npos) << why;
}

// --relay alone hosts; with --join or --watch (before or after it) it joins or watches.
TEST(RelayCommandLine, RelayAloneHostsAndTakesJoinOrWatch)
{
    struct Case {
        std::vector<std::string> args;
        NetOptions::Mode mode;
        const char* error;
    } cases[] = {
        {{"--relay", "nats://127.0.0.1:1"}, NetOptions::Host, ""},
        {{"--relay", "nats://127.0.0.1:1", "--join", "ABCDE-FGHJK"}, NetOptions::Join, ""},
        {{"--watch", "ABCDE-FGHJK", "--relay", "nats://127.0.0.1:1"}, NetOptions::Watch, ""},
        {{"--relay", "nats://127.0.0.1:1", "--host", "7420"}, NetOptions::Host, "no --host with --relay"},
        {{"--relay", "nats://127.0.0.1:1", "--watch", "A", "--join", "B"}, NetOptions::Watch, "one of --host"},
        {{"--relay", ""}, NetOptions::None, "needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        const HeadlessCommandLine line = parseHeadlessCommandLine(c.args);
        if (*c.error) {
            EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
            continue;
        }
        EXPECT_EQ(line.error, "");
        EXPECT_EQ(line.net.mode, c.mode);
        EXPECT_EQ(line.net.relay, "nats://127.0.0.1:1");
    }
    RelayAccess access;
    std::string why;
    EXPECT_TRUE(parseRelayUrls("nats://a:1,tls://b.example.org:4222", access, why));
    EXPECT_EQ(access.urls.size(), 2u);
    for (const char* bad : {"", "a:1", "nats://a:1,", "nats://user:pw@a:1", "http://a:1"})
        EXPECT_FALSE(parseRelayUrls(bad, access, why)) << bad;
}

// Two computers play a minute, host and guest, first over a direct link and then through
// the relay: the same game, and a watcher of the relay's match ends on it too.
TEST(Relay, TwoHeadlessPlayersPlayTheSameGameThroughTheRelayAsOverADirectLink)
{
    NEED_RELAY();
    using net_programs::Program, net_programs::readFile, net_programs::keyLines;
    TempDir dir;
    const std::vector<std::string> key{"KESS_RELAY_KEY=" + Relay::env["KESS_RELAY_CREDENTIALS"]};
    auto side = [&](const std::string& name) {
        return std::vector<std::string>{"--idle", "60", "--record", dir.file(name + ".kess2"), "--shot",
                                        dir.file(name + ".png"), "--state", dir.file(name + ".json")};
    };
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<std::string> hostArgs{"--keys", "Enter", "--opponent", "red", "--time", "11:00:00.00"};
    for (const char* folder : {"dh", "rh"})
        std::filesystem::create_directory(dir.file(folder));
    {
        Program host(dir, "dh", plus(plus({"--dir", dir.file("dh"), "--host", "127.0.0.1:0"}, hostArgs), side("dh")), key);
        Program guest(dir, "dg", plus({"--join", host.firstLine(), "--opponent", "green"}, side("dg")), key);
        ASSERT_EQ(guest.wait(), 2) << guest.errors();
        ASSERT_EQ(host.wait(), 2) << host.errors();
    }
    const std::string nodes = Relay::env["KESS_RELAY_URLS"];
    Program host(dir, "rh", plus(plus({"--dir", dir.file("rh"), "--relay", nodes}, hostArgs), side("rh")), key);
    const std::string code = host.firstLine();
    ASSERT_EQ(code.size(), 11u) << host.errors();
    Program guest(dir, "rg", plus({"--relay", nodes, "--join", code, "--opponent", "green"}, side("rg")), key);
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(host.wait(), 2) << host.errors();
    Program watcher(dir, "rw", plus({"--relay", nodes, "--watch", code}, side("rw")),
                     {"KESS_RELAY_KEY=" + Relay::env["KESS_RELAY_WATCHER_CREDENTIALS"]});
    EXPECT_EQ(watcher.wait(), 2) << watcher.errors();

    EXPECT_FALSE(keyLines(readFile(dir.file("dh.kess2"))).empty());
    for (const char* name : {"dg", "rh", "rg", "rw"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(keyLines(readFile(dir.file(std::string(name) + ".kess2"))), keyLines(readFile(dir.file("dh.kess2"))));
        EXPECT_EQ(readFile(dir.file(std::string(name) + ".json")), readFile(dir.file("dh.json")));
        EXPECT_EQ(readFile(dir.file(std::string(name) + ".png")), readFile(dir.file("dh.png")));
    }
    // The code is the match's secret: it stays out of the recordings.
    for (const char* name : {"rh", "rg", "rw"})
        EXPECT_EQ(readFile(dir.file(std::string(name) + ".kess2")).find(code.substr(6)), std::string::npos);
}

// A game of the computer on both sides from a fixed time of day, long enough for faults
// while it runs (some seconds through the relay): its recording, screen and state.
std::vector<std::string> sideArgs(const TempDir& dir, const std::string& name)
{
    return {"--idle", "200", "--record", dir.file(name + ".kess2"), "--shot", dir.file(name + ".png"),
            "--state", dir.file(name + ".json")};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The host's options: red, through the relay's NODES (or another way: --host ...); its
// game's folder is the same for a host started again.
std::vector<std::string> hostArgs(const TempDir& dir, const std::string& name, const std::vector<std::string>& how)
{
    std::filesystem::create_directories(dir.file("host-dir"));
    return std::vector<std::string>{"--dir", dir.file("host-dir"), "--keys", "Enter", "--opponent", "red", "--time",
                                    "11:00:00.00"} +
           how + sideArgs(dir, name);
}

std::vector<std::string> guestArgs(const TempDir& dir, const std::string& name, const std::string& code)
{
    return std::vector<std::string>{"--relay", Relay::env["KESS_RELAY_URLS"], "--join", code, "--opponent", "green"} +
           sideArgs(dir, name);
}

std::vector<std::string> throughRelay()
{
    return {"--relay", Relay::env["KESS_RELAY_URLS"]};
}

// The same game over a direct link on 127.0.0.1, played once for the tests that compare.
const TempDir& gameWithoutFaults()
{
    static TempDir dir;
    static const bool played = [] {
        Program host(dir, "h", hostArgs(dir, "h", {"--host", "127.0.0.1:0"}));
        Program guest(dir, "g", std::vector<std::string>{"--join", host.firstLine(), "--opponent", "green"} +
                                    sideArgs(dir, "g"));
        EXPECT_EQ(guest.wait(), 2) << guest.errors();
        EXPECT_EQ(host.wait(), 2) << host.errors();
        return true;
    }();
    (void)played;
    return dir;
}

// The side NAME of DIR played the game without faults: the same keys, state and screen.
void expectTheGameWithoutFaults(const TempDir& dir, const std::string& name)
{
    SCOPED_TRACE(name);
    const TempDir& base = gameWithoutFaults();
    const std::string keys = keyLines(readFile(dir.file(name + ".kess2")));
    EXPECT_FALSE(keys.empty());
    EXPECT_EQ(keys, keyLines(readFile(base.file("h.kess2"))));
    EXPECT_EQ(readFile(dir.file(name + ".json")), readFile(base.file("h.json")));
    EXPECT_EQ(readFile(dir.file(name + ".png")), readFile(base.file("h.png")));
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The kept relay matches in a test's player folder (their lock files aside).
std::vector<std::filesystem::path> keptMatches(const TempDir& dir)
{
    std::vector<std::filesystem::path> kept;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("player/kessomar2/hosted"), ec))
        if (entry.path().filename().string().rfind("relay-", 0) == 0 && entry.path().extension() != ".lock")
            kept.push_back(entry.path());
    return kept;
}

// The host's program killed in the middle of the game and started again with the same
// command line: it takes its match up (its code from a file only the player may read),
// reads it again from the relay and plays on; the guest and a watcher stay through it.
TEST(Relay, AHostKilledAndStartedAgainTakesItsMatchUpAndTheGameEndsAsWithoutFaults)
{
    NEED_RELAY();
    gameWithoutFaults();
    TempDir dir;
    Program first(dir, "first", hostArgs(dir, "first", throughRelay()), Relay::playerKey());
    const std::string code = first.firstLine();
    ASSERT_EQ(code.size(), 11u) << first.errors();
    Program guest(dir, "g", guestArgs(dir, "g", code), Relay::playerKey());
    Program watcher(dir, "w", std::vector<std::string>{"--relay", Relay::env["KESS_RELAY_URLS"], "--watch", code} +
                                  sideArgs(dir, "w"),
                    Relay::watcherKey());
    sleepMs(1500);
    first.signal(SIGKILL);
    EXPECT_EQ(first.wait(), 128 + SIGKILL);
    const std::vector<std::filesystem::path> kept = keptMatches(dir);
    ASSERT_EQ(kept.size(), 1u);
    struct stat info {};
    ASSERT_EQ(stat(kept[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(readFile(kept[0].string()).find(code), std::string::npos);

    Program again(dir, "again", hostArgs(dir, "h", throughRelay()), Relay::playerKey());
    EXPECT_EQ(again.firstLine(), code);
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(again.wait(), 2) << again.errors();
    EXPECT_EQ(watcher.wait(), 2) << watcher.errors();
    EXPECT_NE(again.errors().find("taking up the match this host was playing"), std::string::npos) << again.errors();
    EXPECT_NE(guest.errors().find("the other player is back"), std::string::npos) << guest.errors();
    for (const char* name : {"h", "g", "w"})
        expectTheGameWithoutFaults(dir, name);
    // The first run's recording holds the same game as far as it went.
    const std::string firstKeys = keyLines(readFile(dir.file("first.kess2")));
    const std::string whole = keyLines(readFile(dir.file("h.kess2")));
    EXPECT_EQ(whole.substr(0, firstKeys.rfind('\n', firstKeys.size() - 2) + 1),
              firstKeys.substr(0, firstKeys.rfind('\n', firstKeys.size() - 2) + 1));
    // The game is over: nothing is left to take up, and the code is in no recording.
    EXPECT_TRUE(keptMatches(dir).empty());
    for (const char* name : {"first", "h", "g", "w"})
        EXPECT_EQ(readFile(dir.file(std::string(name) + ".kess2")).find(code.substr(6)), std::string::npos) << name;
}

// What a host keeps for a restart is taken up only when it can be: a kept match the relay
// no longer has gives way to a new one, and a second program hosting through the same nodes
// while the first runs keeps nothing (the first one's match stays its own). A host stopped
// while it waits for its guest ends then.
TEST(Relay, AKeptMatchThatIsGoneOrHeldByAnotherProgramIsNotTakenUp)
{
    NEED_RELAY();
    TempDir dir;
    const std::string folder = dir.file("player/kessomar2/hosted");
    std::filesystem::create_directories(folder);
    const std::string kept = folder + "/relay-" + sha256Hex(Relay::env["KESS_RELAY_URLS"]).substr(0, 16);
    const std::string goneCode = newInviteCode();
    dir.write("player/kessomar2/hosted/" + std::filesystem::path(kept).filename().string(),
              "kessomar2 hosted relay match 1\n" + goneCode + "\n");
    const std::vector<std::string> waiting{"--relay", Relay::env["KESS_RELAY_URLS"], "--keys", "Enter", "--idle", "1"};
    Program first(dir, "first", waiting, Relay::playerKey());
    const std::string code = first.firstLine();
    EXPECT_EQ(code.size(), 11u) << first.errors();
    EXPECT_NE(code, goneCode);
    EXPECT_NE(first.errors().find("is not taken up: the relay has no match"), std::string::npos) << first.errors();
    EXPECT_NE(readFile(kept).find(code), std::string::npos);

    Program second(dir, "second", waiting, Relay::playerKey());
    const std::string other = second.firstLine();
    EXPECT_EQ(other.size(), 11u) << second.errors();
    EXPECT_NE(other, code);
    EXPECT_NE(second.errors().find("another program of this player hosts through this relay"), std::string::npos)
        << second.errors();
    EXPECT_NE(readFile(kept).find(code), std::string::npos);
    // Stopped while they wait for a guest, they end at once, and nothing is left to take up.
    second.terminate();
    EXPECT_EQ(second.wait(), 128 + SIGTERM);
    EXPECT_TRUE(std::filesystem::exists(kept));
    first.terminate();
    EXPECT_EQ(first.wait(), 128 + SIGTERM);
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// A host kept waiting past a code's lifetime writes its code again, so that it can still
// be joined; the code of a host that went is gone after its lifetime. The lifetime is
// the bucket's, set by its first host: a cluster of this test's own, with codes of 3 s.
TEST(Relay, AHostThatWaitsPastTheCodesLifetimeCanStillBeJoined)
{
    NEED_RELAY();
    std::string folder;
    std::map<std::string, std::string> env;
    struct Stop {
        std::string& folder;
        ~Stop() { stopCluster(folder); }
    } stop{folder};
    ASSERT_TRUE(startCluster(folder, env, 120)) << folder;
    RelayLimits brief;
    brief.codeSeconds = 3;
    std::string why;
    std::unique_ptr<RelayLink> waiting = RelayLink::host(accessOf(env, "KESS_RELAY_CREDENTIALS"), brief, why);
    ASSERT_TRUE(waiting) << why;
    std::unique_ptr<RelayLink> gone = RelayLink::host(accessOf(env, "KESS_RELAY_CREDENTIALS"), brief, why);
    ASSERT_TRUE(gone) << why;
    const std::string goneCode = gone->invitation();
    gone.reset();
    bool joined = false;
    std::thread host([&] { joined = waiting->waitForGuest(someStart(), 30, why); });
    sleepMs(7000);
    NetMessage header;
    std::string joinWhy;
    const RelayAccess player = accessOf(env, "KESS_RELAY_CREDENTIALS");
    EXPECT_FALSE(RelayLink::join(player, goneCode, NetSide::Guest, 5, header, joinWhy));
    EXPECT_NE(joinWhy.find("has expired"), std::string::npos) << joinWhy;
    std::unique_ptr<RelayLink> guest = RelayLink::join(player, waiting->invitation(), NetSide::Guest, 10, header, joinWhy);
    host.join();
    EXPECT_TRUE(guest) << joinWhy;
    EXPECT_TRUE(joined) << why;
}

// Kills a node, starts it again with its data, then kills another: the match then needs
// the first one's copy of it. Every node runs again at the end, whatever happened.
TEST(Relay, NodesKilledAndStartedAgainWithTheirDataMidMatchLeaveTheGameAsWithoutFaults)
{
    NEED_RELAY();
    gameWithoutFaults();
    TempDir dir;
    struct Restart {
        std::vector<int> down;
        ~Restart()
        {
            for (int n : down)
                Relay::node("restart", n);
        }
    } restart;
    Program host(dir, "h", hostArgs(dir, "h", throughRelay()), Relay::playerKey());
    const std::string code = host.firstLine();
    ASSERT_EQ(code.size(), 11u) << host.errors();
    Program guest(dir, "g", guestArgs(dir, "g", code), Relay::playerKey());
    sleepMs(1000);
    ASSERT_TRUE(Relay::node("kill", 1));
    restart.down = {1};
    sleepMs(1500);
    ASSERT_TRUE(Relay::node("restart", 1));
    restart.down = {};
    sleepMs(2500);
    ASSERT_TRUE(Relay::node("kill", 2));
    restart.down = {2};
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(host.wait(), 2) << host.errors();
    for (const char* name : {"h", "g"})
        expectTheGameWithoutFaults(dir, name);
}

// The node a program talks to (0: none), from the connections ss lists.
int nodeOf(pid_t pid)
{
    std::FILE* listing = popen("ss -Htnp state established 2>/dev/null", "r");
    if (!listing)
        return 0;
    const std::string mark = "pid=" + std::to_string(pid) + ",";
    int found = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, listing)) {
        std::istringstream fields(line);
        std::string received, sent, local, peer;
        fields >> received >> sent >> local >> peer;
        if (std::string(line).find(mark) == std::string::npos)
            continue;
        const std::string port = peer.substr(peer.rfind(':') + 1);
        for (int n = 1; n <= 3; ++n) {
            const std::string node = Relay::env["KESS_RELAY_NODE_" + std::to_string(n)];
            if (node.substr(node.rfind(':') + 1) == port)
                found = n;
        }
    }
    pclose(listing);
    return found;
}

// The guest's node cut off for some seconds (its packets dropped, as a network gone
// silent would): the guest's client leaves it, the cluster goes on without it and takes
// it back, and the game ends as without the fault.
TEST(RelayPartition, ANodeCutOffForAWhileLeavesTheGameAsWithoutFaults)
{
    if (!Relay::ownNetwork)
        GTEST_SKIP() << "runs in a network namespace of its own (relay_test --own-network, ctest's relay_partition)";
    NEED_RELAY();
    gameWithoutFaults();
    TempDir dir;
    Program host(dir, "h", hostArgs(dir, "h", throughRelay()), Relay::playerKey());
    const std::string code = host.firstLine();
    ASSERT_EQ(code.size(), 11u) << host.errors();
    Program guest(dir, "g", guestArgs(dir, "g", code), Relay::playerKey());
    sleepMs(1000);
    const int node = nodeOf(guest.id());
    ASSERT_NE(node, 0) << "the guest's node is not found";
    ASSERT_TRUE(Relay::node("partition", node));
    // The guest's client hears nothing from its node and goes to another while this one
    // is still cut off.
    const auto cut = Clock::now();
    int moved = node;
    while (Clock::now() - cut < std::chrono::seconds(6) && (moved == node || moved == 0)) {
        sleepMs(100);
        moved = nodeOf(guest.id());
    }
    EXPECT_TRUE(moved != node && moved != 0) << "the guest stayed with its node, cut off";
    sleepMs(1000);
    EXPECT_TRUE(Relay::node("heal", node));
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(host.wait(), 2) << host.errors();
    for (const char* name : {"h", "g"})
        expectTheGameWithoutFaults(dir, name);
}

// Last: it takes a node down (and brings it back for whatever follows).
TEST(Relay, ANodeThatGoesMidMatchIsLeftForAnotherAndNothingIsLostOrTwice)
{
    NEED_RELAY();
    Match match;
    ASSERT_TRUE(match.ready());
    int killed = 0;
    std::thread sender([&] {
        for (int i = 1; i <= 120; ++i) {
            match.host->send(keysTo(i));
            if (i == 40) {
                // The guest's node, as a crash would take it.
                const std::string url = match.guest->connectedUrl();
                for (int n = 1; n <= 3; ++n) {
                    const std::string node = Relay::env["KESS_RELAY_NODE_" + std::to_string(n)];
                    if (url.substr(url.rfind(':')) == node.substr(node.rfind(':')) &&
                        std::system((Relay::script() + " kill " + Relay::folder + " " + std::to_string(n)).c_str()) == 0)
                        killed = n;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    const std::vector<NetMessage> got = receiveSome(*match.guest, 120, 60);
    sender.join();
    ASSERT_NE(killed, 0);
    std::vector<int64_t> expected;
    for (int i = 1; i <= 120; ++i)
        expected.push_back(i);
    EXPECT_EQ(horizons(got), expected);
    EXPECT_FALSE(match.guest->receive(0.5));
    EXPECT_EQ(match.guest->failure(), "");
    EXPECT_EQ(match.host->failure(), "");
    EXPECT_EQ(std::system((Relay::script() + " restart " + Relay::folder + " " + std::to_string(killed)).c_str()), 0);
}

}  // namespace

// A network of its own for this program and the cluster it starts: a namespace with only
// its loopback, where nftables rules reach nothing else. False with why when the machine
// refuses (no privilege for a namespace, no ip or nft).
bool enterOwnNetwork(std::string& why)
{
    if (unshare(CLONE_NEWNET) != 0) {
        // Without the privilege: as root of a user namespace of its own.
        const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            why = std::string("the machine gives no network namespace: ") + std::strerror(errno);
            return false;
        }
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
    }
    if (std::system("ip link set lo up") != 0) {
        why = "the namespace's loopback does not come up (is iproute2 installed?)";
        return false;
    }
    if (std::system("nft list tables >/dev/null") != 0) {
        why = "nft does not work in the namespace (scripts/install-deps.sh --relay installs nftables)";
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--own-network") {
        std::string why;
        if (!enterOwnNetwork(why)) {
            std::printf("skipped: %s\n", why.c_str());
            return 77;
        }
        Relay::ownNetwork = true;
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new Relay);
    return RUN_ALL_TESTS();
}
