// Network games over loopback: kessomar2-headless programs as host, guest and watcher,
// and a hostile caller made here. Every program runs under a deadline and is killed when
// it passes it, so no test waits for ever.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "net_program.h"
#include "net_proxy.h"
#include "platform/net_protocol.h"
#include "test_support.h"

namespace {

using net_programs::Program;
using net_programs::keyLines;
using net_programs::readFile;
using Clock = std::chrono::steady_clock;


// The state hashes a recording noted, as "poll: hash".
std::set<std::string> stateHashes(const std::string& recording)
{
    std::istringstream in(recording);
    std::set<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# state at poll ", 0) == 0)
            out.insert(line.substr(16));
    return out;
}

std::vector<std::string> sideArgs(const TempDir& dir, const std::string& name)
{
    return {"--record", dir.file(name + ".kess2"), "--shot", dir.file(name + ".png"), "--state", dir.file(name + ".json")};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void expectSameGame(const TempDir& dir, const std::string& a, const std::string& b)
{
    const std::string ra = readFile(dir.file(a + ".kess2")), rb = readFile(dir.file(b + ".kess2"));
    EXPECT_FALSE(keyLines(ra).empty());
    EXPECT_EQ(keyLines(ra), keyLines(rb));
    EXPECT_GT(stateHashes(ra).size(), 3u);
    EXPECT_EQ(stateHashes(ra), stateHashes(rb));
    EXPECT_EQ(readFile(dir.file(a + ".json")), readFile(dir.file(b + ".json")));
    EXPECT_FALSE(readFile(dir.file(a + ".png")).empty());
    EXPECT_TRUE(readFile(dir.file(a + ".png")) == readFile(dir.file(b + ".png"))) << a << ".png and " << b << ".png differ";
    ReplayParse parsed = parseReplay(rb);
    EXPECT_EQ(parsed.error, "");
}

TEST(Net, TwoComputersOnTwoMachinesPlayTheSameGame)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("host"));
    Program host(dir, "host",
                 std::vector<std::string>{"--dir", dir.file("host"), "--host", "127.0.0.1:0", "--keys", "Enter", "--idle",
                                          "120", "--opponent", "red", "--time", "11:00:00.00"} +
                     sideArgs(dir, "h"));
    Program guest(dir, "guest",
                  std::vector<std::string>{"--join", host.firstLine(), "--opponent", "green", "--idle", "120"} +
                      sideArgs(dir, "g"));
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(host.wait(), 2) << host.errors();
    expectSameGame(dir, "h", "g");
    // At that time of day the game has eleven shots in its first two minutes, each a hand-over.
    const std::string g = readFile(dir.file("g.kess2"));
    int handOvers = 0;
    for (size_t at = g.find("passes to the"); at != std::string::npos; at = g.find("passes to the", at + 1))
        ++handOvers;
    EXPECT_GE(handOvers, 8);
    EXPECT_NE(g.find("passes to the host"), std::string::npos);
    // The secret stays out of the recordings.
    const std::string invitation = host.firstLine();
    const std::string secret = invitation.substr(invitation.find('#') + 1);
    EXPECT_EQ(g.find(secret), std::string::npos);
}

TEST(Net, AScriptedPersonPlaysAgainstTheComputerOnTheOtherMachine)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("host"));
    // The script's keys wait for red's turn, whenever it comes.
    Program host(dir, "host",
                 std::vector<std::string>{"--dir", dir.file("host"), "--host", "127.0.0.1:0", "--keys",
                                          "Enter A 4 5 Enter V 3 0 Enter Space", "--idle", "30"} +
                     sideArgs(dir, "h"));
    Program guest(dir, "guest",
                  std::vector<std::string>{"--join", host.firstLine(), "--opponent", "green", "--idle", "100"} +
                      sideArgs(dir, "g"));
    EXPECT_EQ(host.wait(), 2) << host.errors();
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    expectSameGame(dir, "h", "g");
    EXPECT_NE(keyLines(readFile(dir.file("g.kess2"))).find(" 4\n"), std::string::npos);
    EXPECT_NE(readFile(dir.file("h.json")).find("\"redAngle\": 45"), std::string::npos);
}

TEST(Net, AWatcherWhoComesLateEndsOnTheSameState)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("host"));
    Program host(dir, "host",
                 std::vector<std::string>{"--dir", dir.file("host"), "--host", "127.0.0.1:0", "--keys", "Enter", "--idle",
                                          "400", "--opponent", "red"} +
                     sideArgs(dir, "h"));
    const std::string invitation = host.firstLine();
    Program guest(dir, "guest",
                  std::vector<std::string>{"--join", invitation, "--opponent", "green", "--idle", "400"} +
                      sideArgs(dir, "g"));
    // Well into the game (its 400 seconds take about one real one, more under the sanitizers).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Program watcher(dir, "watcher", std::vector<std::string>{"--watch", invitation} + sideArgs(dir, "w"));
    EXPECT_EQ(host.wait(), 2) << host.errors();
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(watcher.wait(), 2) << watcher.errors();
    expectSameGame(dir, "h", "w");
    EXPECT_NE(host.errors().find("a watcher joined"), std::string::npos) << host.errors();
}

TEST(Net, GamesThatGoApartAreCaughtAtTheFirstCheckAndBothStop)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("host"));
    Program host(dir, "host",
                 std::vector<std::string>{"--dir", dir.file("host"), "--host", "127.0.0.1:0", "--keys", "Enter", "--idle",
                                          "300", "--opponent", "red"} +
                     sideArgs(dir, "h"));
    Program guest(dir, "guest",
                  std::vector<std::string>{"--join", host.firstLine(), "--opponent", "green", "--idle", "300"} +
                      sideArgs(dir, "g"),
                  {"KESS_NET_TEST_DESYNC_POLL=1000"});
    EXPECT_EQ(guest.wait(), 1) << guest.errors();
    EXPECT_EQ(host.wait(), 1) << host.errors();
    const std::string both = host.errors() + guest.errors();
    EXPECT_NE(both.find("went apart"), std::string::npos) << both;
    // The first check after the disturbance: a second's poll or a hand-over before it.
    const std::string g = readFile(dir.file("g.kess2"));
    const std::string mark = "went apart: their states differ at poll ";
    const size_t caught = g.find(mark);
    ASSERT_NE(caught, std::string::npos) << g;
    const long poll = std::stol(g.substr(caught + mark.size()));
    EXPECT_GE(poll, 1000);
    EXPECT_LE(poll, 1001 + 91);
    for (const std::string& hash : stateHashes(g)) {
        const long at = std::stol(hash);
        EXPECT_TRUE(at < 1000 || at >= poll) << "a check between the disturbance and " << poll << ": " << hash;
    }
    // Both replays are kept, with their end, and read as replays.
    for (const char* side : {"h", "g"}) {
        ReplayParse parsed = parseReplay(readFile(dir.file(std::string(side) + ".kess2")));
        EXPECT_EQ(parsed.error, "") << side;
        EXPECT_TRUE(parsed.replay.end) << side;
        EXPECT_FALSE(readFile(dir.file(std::string(side) + ".json")).empty());
    }
}

// A game of the computer on both machines from a fixed time of day, as a baseline for the
// same game through faults: host and guest named PREFIX-h and PREFIX-g.
std::vector<std::string> faultHostArgs(const TempDir& dir, const std::string& name, std::vector<std::string> extra = {})
{
    std::filesystem::create_directories(dir.file(name + "-dir"));
    return std::vector<std::string>{"--dir", dir.file(name + "-dir"), "--host", "127.0.0.1:0", "--keys", "Enter",
                                    "--idle", "200", "--opponent", "red", "--time", "11:00:00.00"} +
           extra + sideArgs(dir, name);
}

std::vector<std::string> faultGuestArgs(const TempDir& dir, const std::string& name, const std::string& invitation)
{
    return std::vector<std::string>{"--join", invitation, "--opponent", "green", "--idle", "200"} + sideArgs(dir, name);
}

void playBaseline(const TempDir& dir)
{
    Program host(dir, "base-h", faultHostArgs(dir, "base-h"));
    Program guest(dir, "base-g", faultGuestArgs(dir, "base-g", host.firstLine()));
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(host.wait(), 2) << host.errors();
    expectSameGame(dir, "base-h", "base-g");
}

int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The port of an invitation, for the proxy in front of it.
int invitationPort(const std::string& invitation)
{
    std::string why;
    auto parsed = parseInvitation(invitation, why);
    EXPECT_TRUE(parsed) << why;
    return parsed ? parsed->port : 0;
}

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(Net, CutsStallsAndAPausedGuestLeaveTheGameAsWithoutFaults)
{
    TempDir dir;
    playBaseline(dir);
    Program host(dir, "host", faultHostArgs(dir, "h"));
    const std::string invitation = host.firstLine();
    FaultProxy proxy(invitationPort(invitation));
    Program guest(dir, "guest", faultGuestArgs(dir, "g", proxy.through(invitation)));
    // Faults while the game runs: a cut, a stall, the guest stopped and let go, a cut again.
    sleepMs(150);
    proxy.cut();
    sleepMs(300);
    proxy.hold(true);
    sleepMs(400);
    proxy.hold(false);
    sleepMs(150);
    guest.signal(SIGSTOP);
    sleepMs(600);
    guest.signal(SIGCONT);
    sleepMs(150);
    proxy.cut();
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(host.wait(), 2) << host.errors();
    expectSameGame(dir, "h", "g");
    expectSameGame(dir, "h", "base-h");
    // The guest came back after at least the first cut, and the host took it back.
    const std::string g = readFile(dir.file("g.kess2"));
    EXPECT_GE(countOf(g, "# network: the link is back"), 1) << g;
    EXPECT_NE(host.errors().find("the other player is back"), std::string::npos) << host.errors();
    EXPECT_GE(proxy.connectionsTaken(), 2);
}

TEST(Net, AGuestKilledAndStartedAgainReplaysTheGameAndPlaysOnAsWithoutFaults)
{
    TempDir dir;
    playBaseline(dir);
    Program host(dir, "host", faultHostArgs(dir, "h"));
    const std::string invitation = host.firstLine();
    {
        Program first(dir, "first", faultGuestArgs(dir, "first", invitation));
        sleepMs(300);
        first.signal(SIGKILL);
        EXPECT_EQ(first.wait(), 128 + SIGKILL);
    }
    // The new guest gets the whole log from the host, replays it, and takes its side on.
    Program again(dir, "again", faultGuestArgs(dir, "g", invitation));
    EXPECT_EQ(again.wait(), 2) << again.errors();
    EXPECT_EQ(host.wait(), 2) << host.errors();
    expectSameGame(dir, "h", "g");
    expectSameGame(dir, "h", "base-h");
    EXPECT_NE(host.errors().find("the other player is back"), std::string::npos) << host.errors();
    // The first guest's recording was cut short, but what it holds is the same game's.
    const std::string first = keyLines(readFile(dir.file("first.kess2")));
    const std::string whole = keyLines(readFile(dir.file("g.kess2")));
    const std::string firstKeys = first.substr(0, first.rfind('\n', first.size() - 2) + 1);
    EXPECT_EQ(whole.substr(0, firstKeys.size()), firstKeys);
}

// The host's program killed in the middle of a flight and started again with --host at the
// port it had: it takes the game up with the invitation it had (kept where only the player
// reads it), replays the game so far from the guest's log, and plays on; its guest and its
// watcher dial again and come back. Everything ends as without the fault.
TEST(Net, AHostKilledAndStartedAgainTakesTheGameUpAsWithoutFaults)
{
    TempDir dir;
    playBaseline(dir);
    std::vector<std::string> hostArgs = faultHostArgs(dir, "h");
    std::string invitation;
    std::optional<Program> guest, watcher;
    {
        Program first(dir, "first", hostArgs);
        invitation = first.firstLine();
        guest.emplace(dir, "guest", faultGuestArgs(dir, "g", invitation));
        watcher.emplace(dir, "watcher", std::vector<std::string>{"--watch", invitation} + sideArgs(dir, "w"));
        sleepMs(250);
        const std::filesystem::path kept = dir.file("player/kessomar2/hosted/127.0.0.1-" +
                                                    std::to_string(invitationPort(invitation)));
        ASSERT_TRUE(std::filesystem::exists(kept)) << first.errors();
        if (permissionsRefuse()) {
            EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        first.signal(SIGKILL);
        EXPECT_EQ(first.wait(), 128 + SIGKILL);
    }
    std::replace(hostArgs.begin(), hostArgs.end(), std::string("127.0.0.1:0"),
                 "127.0.0.1:" + std::to_string(invitationPort(invitation)));
    Program again(dir, "again", hostArgs);
    EXPECT_EQ(again.firstLine(), invitation);
    EXPECT_EQ(again.wait(), 2) << again.errors();
    EXPECT_EQ(guest->wait(), 2) << guest->errors();
    EXPECT_EQ(watcher->wait(), 2) << watcher->errors();
    expectSameGame(dir, "h", "g");
    expectSameGame(dir, "h", "base-h");
    expectSameGame(dir, "h", "w");
    EXPECT_NE(again.errors().find("taking up the game"), std::string::npos) << again.errors();
    EXPECT_GE(countOf(readFile(dir.file("w.kess2")), "# network: the link is back"), 1);
    // The game ended: nothing is left for another restart to take up.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("player/kessomar2/hosted")));
}

// A kept game that does not read (not one at all, or changed since it was written) is not
// taken up: the host says so and hosts a new game with a new invitation.
TEST(Net, AHostedGameThatDoesNotReadIsNotTakenUp)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("host"));
    std::vector<std::string> args{"--dir", dir.file("host"), "--host", "127.0.0.1:0", "--time", "01:00:00.00"};
    std::string invitation, kept, path;
    {
        Program first(dir, "first", args);
        invitation = first.firstLine();
        path = dir.file("player/kessomar2/hosted/127.0.0.1-" + std::to_string(invitationPort(invitation)));
        for (int i = 0; i < 200 && kept.empty(); ++i, sleepMs(10))
            kept = readFile(path);
        first.signal(SIGKILL);
        first.wait();
    }
    ASSERT_NE(kept.find("\ntime 01:"), std::string::npos) << kept;
    std::replace(args.begin(), args.end(), std::string("127.0.0.1:0"),
                 "127.0.0.1:" + std::to_string(invitationPort(invitation)));
    std::string changed = kept;
    changed.replace(changed.find("\ntime 01:"), 9, "\ntime 02:");
    for (const auto& [text, why] : std::vector<std::pair<std::string, std::string>>{
             {"a file of something else\n", "not a hosted game"}, {changed, "does not read"}}) {
        {
            std::ofstream(path, std::ios::binary) << text;
        }
        Program again(dir, "again", args);
        EXPECT_NE(again.firstLine(), invitation);
        again.signal(SIGKILL);
        again.wait();
        EXPECT_NE(again.errors().find("is not taken up: "), std::string::npos) << again.errors();
        EXPECT_NE(again.errors().find(why), std::string::npos) << again.errors();
    }
}

// A watcher whose link is cut dials again and goes on from what it holds.
TEST(Net, AWatcherWhoseLinkDropsComesBackAndEndsOnTheSameState)
{
    TempDir dir;
    Program host(dir, "host", faultHostArgs(dir, "h", {"--idle", "400"}));
    const std::string invitation = host.firstLine();
    Program guest(dir, "guest", faultGuestArgs(dir, "g", invitation));
    FaultProxy proxy(invitationPort(invitation));
    Program watcher(dir, "watcher", std::vector<std::string>{"--watch", proxy.through(invitation)} + sideArgs(dir, "w"));
    sleepMs(200);
    proxy.cut();
    sleepMs(300);
    proxy.hold(true);
    sleepMs(300);
    proxy.hold(false);
    proxy.cut();
    EXPECT_EQ(host.wait(), 2) << host.errors();
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(watcher.wait(), 2) << watcher.errors();
    expectSameGame(dir, "h", "w");
    EXPECT_GE(countOf(readFile(dir.file("w.kess2")), "# network: the link is back"), 1);
    EXPECT_GE(proxy.connectionsTaken(), 2);
}

// The built title picture with the colour of every tenth run of pixels changed: it loads
// as well, and shows otherwise.
std::string anotherTitlePicture()
{
    std::string picture = readFile(builtTitlePicture());
    int runs = 0;
    for (size_t at = 128; at + 1 < picture.size();) {
        if ((unsigned char)picture[at] < 0xC0) {
            ++at;
            continue;
        }
        if (++runs % 10 == 0)
            picture[at + 1] = char(picture[at + 1] ^ 0x5A);
        at += 2;
    }
    return picture;
}

// The host's title picture differs from the guest's and the watcher's: it is sent to them,
// and they play with it (here the menu, picture and all, is what all three end on).
TEST(Net, AGuestAndAWatcherWithAnotherTitlePicturePlayWithTheHosts)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("host"));
    const std::string picture = anotherTitlePicture();
    ASSERT_GT(picture.size(), netPictureChunk);
    {
        std::ofstream(dir.file("host/KessMar2.gph"), std::ios::binary) << picture;
    }
    Program host(dir, "host",
                 std::vector<std::string>{"--dir", dir.file("host"), "--host", "127.0.0.1:0", "--idle", "20"} +
                     sideArgs(dir, "h"));
    const std::string invitation = host.firstLine();
    Program guest(dir, "guest", std::vector<std::string>{"--join", invitation} + sideArgs(dir, "g"));
    Program watcher(dir, "watcher", std::vector<std::string>{"--watch", invitation} + sideArgs(dir, "w"));
    EXPECT_EQ(host.wait(), 2) << host.errors();
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(watcher.wait(), 2) << watcher.errors();
    for (const char* side : {"g", "w"}) {
        EXPECT_TRUE(readFile(dir.file("h.png")) == readFile(dir.file(std::string(side) + ".png"))) << side;
        EXPECT_EQ(readFile(dir.file("h.json")), readFile(dir.file(std::string(side) + ".json"))) << side;
    }
    EXPECT_NE(guest.errors().find("playing with the host's"), std::string::npos) << guest.errors();
    EXPECT_NE(watcher.errors().find("playing with the host's"), std::string::npos) << watcher.errors();
}

// A guest gone for good: after the grace period the host waits on, lets the computer play
// green, or ends the game, as --if-gone says.
TEST(Net, AGuestGoneForGoodIsWaitedForPlayedByTheComputerOrEndsTheGame)
{
    struct Case {
        std::string ifGone;
        int status;
        std::string said;   // on the host's standard error
    };
    for (const Case& c : std::vector<Case>{{"computer", 2, "the computer takes the guest's part"},
                                           {"end", 1, "no word from the other side for"},
                                           {"wait", 2, ": still waiting"}}) {
        SCOPED_TRACE(c.ifGone);
        TempDir dir;
        Program host(dir, "host", faultHostArgs(dir, "h", {"--grace", "1", "--if-gone", c.ifGone}));
        const std::string invitation = host.firstLine();
        {
            Program guest(dir, "guest", faultGuestArgs(dir, "g", invitation));
            sleepMs(300);
            guest.signal(SIGKILL);
            guest.wait();
        }
        if (c.ifGone == "wait") {
            // Still there after twice the grace period; a guest that comes ends it well.
            sleepMs(2500);
            Program again(dir, "again", faultGuestArgs(dir, "again", invitation));
            EXPECT_EQ(again.wait(), 2) << again.errors();
        }
        EXPECT_EQ(host.wait(), c.status) << host.errors();
        if (c.ifGone == "wait")
            expectSameGame(dir, "h", "again");
        EXPECT_NE(host.errors().find(c.said), std::string::npos) << host.errors();
        const std::string h = readFile(dir.file("h.kess2"));
        EXPECT_EQ(parseReplay(h).error, "");
        if (c.ifGone == "computer") {
            // Green's keys go on after the computer took them over.
            const size_t taken = h.find("the computer takes its part");
            ASSERT_NE(taken, std::string::npos) << h;
            EXPECT_GE(countOf(h.substr(taken), " Space\n"), 1) << h.substr(taken);
        }
    }
}

// A caller made here: the WebSocket of an invitation, and the protocol spoken by hand.
class Caller {
public:
    explicit Caller(const std::string& invitationText) : stream(io)
    {
        std::string why;
        auto inv = parseInvitation(invitationText, why);
        EXPECT_TRUE(inv) << why;
        invitation = *inv;
        boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address(inv->address), uint16_t(inv->port));
        stream.next_layer().connect(at);
        stream.handshake(inv->address, "/" + inv->room);
        stream.text(true);
    }
    // A host that refuses may close the link while a long frame is still going out.
    void sendText(const std::string& text)
    {
        boost::beast::error_code ignored;
        stream.write(boost::asio::buffer(text), ignored);
    }
    // The next frame, or "" once the host closed the link.
    std::string read()
    {
        boost::beast::flat_buffer buffer;
        boost::beast::error_code ec;
        stream.read(buffer, ec);
        return ec ? "" : boost::beast::buffers_to_string(buffer.data());
    }
    // Reads the hello and joins with the secret given, as the program version given.
    NetChannel join(const std::string& secret, const std::string& program)
    {
        NetChannel channel(NetSide::Guest, secret);
        const std::string helloText = read();
        NetDecode hello = decodeNetMessage(helloText, invitation.secret, "");
        EXPECT_TRUE(hello.message) << hello.error;
        hostNonce = hello.message ? hello.message->nonce : "";
        channel.open(encodeNetMessage(*hello.message, secret, ""));   // counts the hello
        channel.setContext(hostNonce);
        NetMessage join;
        join.kind = NetKind::Join;
        join.program = program;
        join.nonce = std::string(32, '7');
        sendText(channel.seal(join));
        channel.setContext(hostNonce + join.nonce);
        return channel;
    }
    Invitation invitation;
    std::string hostNonce;

private:
    boost::asio::io_context io;
    boost::beast::websocket::stream<boost::asio::ip::tcp::socket> stream;
};

// The reason of a refusal the host sent under the hello's context.
std::string refusal(const Caller& caller, const std::string& text)
{
    NetDecode d = decodeNetMessage(text, caller.invitation.secret, caller.hostNonce);
    return d.message && d.message->kind == NetKind::Refuse ? d.message->reason : "(no refusal: " + d.error + ")";
}

TEST(Net, TheHostRefusesCallersThatBreakTheRulesAndPlaysOn)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("host"));
    Program host(dir, "host", {"--dir", dir.file("host"), "--host", "127.0.0.1:0", "--keys", "Enter", "--idle", "5"});
    const std::string invitation = host.firstLine();
    {
        Caller c(invitation);
        c.read();
        c.sendText("hello there\n");
        EXPECT_EQ(c.read().find("kessomar2-net 1 refuse"), 0u);
        EXPECT_EQ(c.read(), "");
    }
    {
        Caller c(invitation);
        c.join("another-secret-entirely", programVersion());
        EXPECT_EQ(c.read().find("kessomar2-net 1 refuse"), 0u);
    }
    {
        Caller c(invitation);
        c.join(c.invitation.secret, "0.9.9");
        const std::string why = refusal(c, c.read());
        EXPECT_NE(why.find(std::string("Kessomar II ") + programVersion()), std::string::npos) << why;
        EXPECT_NE(why.find("0.9.9"), std::string::npos) << why;
    }
    {
        Caller c(invitation);
        c.read();
        c.sendText(std::string(netLargestMessage * 4, 'x'));
        EXPECT_EQ(c.read(), "");
    }
    // A guest with a wrong secret is told so by its own program, and the host plays on.
    std::string other = invitation;
    other.back() = other.back() == 'x' ? 'y' : 'x';
    Program wrong(dir, "wrong", {"--join", other});
    EXPECT_EQ(wrong.wait(), 1);
    EXPECT_NE(wrong.errors().find("secret"), std::string::npos) << wrong.errors();
    // After all that, a proper guest still gets the game.
    Program guest(dir, "guest", {"--join", invitation, "--idle", "5"});
    EXPECT_EQ(guest.wait(), 2) << guest.errors();
    EXPECT_EQ(host.wait(), 2) << host.errors();
    EXPECT_NE(host.errors().find("refused a caller"), std::string::npos) << host.errors();
}

TEST(Net, AGuestThatTypesOutOfTurnEndsTheGameWithAMessage)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("host"));
    Program host(dir, "host",
                 std::vector<std::string>{"--dir", dir.file("host"), "--host", "127.0.0.1:0", "--idle", "50"} +
                     sideArgs(dir, "h"));
    Caller c(host.firstLine());
    NetChannel channel = c.join(c.invitation.secret, programVersion());
    NetDecode header = channel.open(c.read());
    ASSERT_TRUE(header.message) << header.error;
    EXPECT_EQ(header.message->kind, NetKind::Header);
    // The host holds the keyboard at the menu: a guest's key there is out of turn.
    NetMessage keys;
    keys.kind = NetKind::Keys;
    keys.horizon = 5;
    keys.keys = {{5, "\r"}};
    c.sendText(channel.seal(keys));
    EXPECT_EQ(host.wait(), 1);
    EXPECT_NE(host.errors().find("broke the rules"), std::string::npos) << host.errors();
    EXPECT_NE(host.errors().find("holds the keyboard"), std::string::npos) << host.errors();
    EXPECT_EQ(parseReplay(readFile(dir.file("h.kess2"))).error, "");
}

// A host waiting for its guest ends at once on Ctrl+C or SIGTERM, by that signal, and
// keeps no game for a restart to take up.
TEST(Net, AHostWaitingForItsGuestStopsOnASignal)
{
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        TempDir dir;
        Program host(dir, "host", {"--host", "127.0.0.1:0", "--keys", "Enter"});
        host.firstLine();
        for (int i = 0; i < 2000 && host.errors().find("waiting for the other player") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto sent = Clock::now();
        host.signal(signal);
        EXPECT_EQ(host.wait(), 128 + signal) << host.errors();
        EXPECT_LT(Clock::now() - sent, std::chrono::seconds(5));
        const std::string kept = dir.file("player/kessomar2/hosted");
        EXPECT_TRUE(!std::filesystem::exists(kept) || std::filesystem::is_empty(kept));
    }
}

// A guest whose --dir holds other settings than the host's is refused in the network's
// words, and its folder is left as it was.
TEST(Net, AGuestWhoseFolderHoldsOtherSettingsIsRefusedInTheNetworksWords)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("guest"));
    dir.write("guest/KESSMAR2.DAT", " 10.5 \r\n 5000 \r\n 7 \r\n 0 \r\n");
    Program host(dir, "host", {"--host", "127.0.0.1:0", "--keys", "Enter", "--grace", "1"});
    Program guest(dir, "guest", {"--join", host.firstLine(), "--dir", dir.file("guest")});
    EXPECT_EQ(guest.wait(), 64);
    EXPECT_NE(guest.errors().find("holds other settings than the host's game began with"), std::string::npos)
        << guest.errors();
    EXPECT_EQ(dir.read("guest/KESSMAR2.DAT"), " 10.5 \r\n 5000 \r\n 7 \r\n 0 \r\n");
    host.terminate();
}

}  // namespace
