// A match's rules on the relay without a relay: invite codes, the names derived from them,
// and what a side makes of the messages it reads (the page and the window share these).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/relay_match.h"

namespace {

const std::string theCode = "ABCDE23456";

// One side of a match whose transport is this test: it reads what the test hands it, and
// keeps what it would publish.
struct Side : RelayReading {
    std::vector<Outgoing> published;
    std::vector<std::string> notices;
    std::function<void(const std::string&)> noting = [this](const std::string& text) { notices.push_back(text); };

    Side(NetSide role, const std::string& matchCode = theCode)
    {
        self = role;
        useMatch(matchCode);
        notice = &noting;
    }
    void pump(Clock::time_point) override {}
    bool publish(const Outgoing& out, std::string&) override
    {
        published.push_back(out);
        return true;
    }
};

NetMessage keys(int64_t horizon, const std::string& key)
{
    NetMessage m;
    m.kind = NetKind::Keys;
    m.horizon = horizon;
    m.keys = {{horizon, key}};
    return m;
}

NetMessage header()
{
    NetMessage m;
    m.kind = NetKind::Header;
    m.program = programVersion();
    m.start.timeOfDay = 3600;
    return m;
}

NetMessage ofKind(NetKind kind)
{
    NetMessage m;
    m.kind = kind;
    if (kind == NetKind::Join) {
        m.program = programVersion();
        m.nonce = std::string(32, 'a');
    }
    return m;
}

TEST(RelayMatch, InviteCodesAreTakenAsTypedAndLookAlikesRefused)
{
    struct Case {
        std::string typed, code;   // "" when refused
    } cases[] = {
        {"ABCDE-23456", "ABCDE23456"}, {"abcde 23456", "ABCDE23456"}, {" AbCdE-2345-6 ", "ABCDE23456"},
        {"ABCDE-2345", ""},            {"ABCDE-234567", ""},          {"ABCDE-2345O", ""},
        {"ABCD1-23456", ""},           {"ABCDE_23456", ""},           {std::string("ABCDE\0" "23456", 11), ""},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(canonicalInviteCode(c.typed, why), c.code) << c.typed;
        EXPECT_EQ(why.empty(), !c.code.empty()) << c.typed;
    }
    for (int i = 0; i < 20; ++i) {
        std::string why;
        const std::string fresh = newInviteCode();
        EXPECT_EQ(canonicalInviteCode(fresh, why).size(), 10u) << fresh;
    }
}

TEST(RelayMatch, TheRelaySeesOnlyNamesDerivedFromTheCode)
{
    const RelayMatch a = relayMatchOf(theCode), again = relayMatchOf(theCode), b = relayMatchOf("ABCDE23457");
    EXPECT_EQ(a.name, again.name);
    EXPECT_EQ(a.secret, again.secret);
    EXPECT_NE(a.name, b.name);
    EXPECT_NE(a.secret, b.secret);
    EXPECT_EQ(a.name.size(), 32u);
    EXPECT_EQ(a.name.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(a.secret.find(a.name), std::string::npos);
    for (const std::string& said : {a.stream(), a.subject(NetSide::Host), a.subject(NetSide::Watcher), a.codeKey()})
        EXPECT_EQ(said.find(theCode), std::string::npos) << said;
}

// The guest reads the host's subject: what holds the code in order is the game's; what does
// not hold it is left aside and the game goes on; a message of the code out of order (played
// again by the relay or anyone with the players' key) ends the link.
TEST(RelayMatch, AGuestTakesTheHostsMessagesInOrderAndLeavesForgeriesAside)
{
    Side host(NetSide::Host), stranger(NetSide::Host, "ZZZZZ99999"), guest(NetSide::Guest);
    const RelayReading::Outgoing first = host.seal(header()), second = host.seal(keys(10, "a"));
    const RelayReading::Outgoing forged = stranger.seal(keys(10, "b"));
    guest.take(1, first.subject, first.bytes);
    ASSERT_TRUE(guest.header);
    EXPECT_EQ(guest.header->start.timeOfDay, 3600);
    guest.take(2, forged.subject, forged.bytes);
    guest.take(3, second.subject, second.bytes);
    guest.take(3, second.subject, second.bytes);   // read again after a reconnection: once
    EXPECT_EQ(guest.broken, "");
    ASSERT_EQ(guest.notices.size(), 1u);
    EXPECT_NE(guest.notices[0].find("refused a message"), std::string::npos);
    ASSERT_EQ(guest.inbox.size(), 1u);
    EXPECT_EQ(guest.inbox[0].keys[0].key, "a");

    guest.take(4, second.subject, second.bytes);   // the same message again, later in the stream
    EXPECT_NE(guest.broken.find("where 3 was due"), std::string::npos) << guest.broken;
}

TEST(RelayMatch, AMessageOnTheOtherSidesSubjectEndsTheLink)
{
    Side host(NetSide::Host), guest(NetSide::Guest);
    const RelayReading::Outgoing first = host.seal(header());
    guest.take(1, host.match.subject(NetSide::Guest), first.bytes);
    EXPECT_NE(guest.broken.find("as the guest's"), std::string::npos) << guest.broken;
}

// A watcher reads both sides from the start: each batch of keys once (a player sends its part
// of the log again to a side that came back), and nothing of what is between the players.
TEST(RelayMatch, AWatcherHearsEachBatchOnceAndNotThePlayersTalk)
{
    Side host(NetSide::Host), guest(NetSide::Guest), watcher(NetSide::Watcher);
    std::vector<RelayReading::Outgoing> stream = {host.seal(header()), guest.seal(ofKind(NetKind::Join)),
                                                  host.seal(keys(10, "a")), guest.seal(ofKind(NetKind::Ack)),
                                                  host.seal(keys(10, "a")), host.seal(keys(20, "b")),
                                                  guest.seal(ofKind(NetKind::Bye)), host.seal(ofKind(NetKind::Bye))};
    for (size_t i = 0; i < stream.size(); ++i)
        watcher.take(i + 1, stream[i].subject, stream[i].bytes);
    EXPECT_EQ(watcher.broken, "");
    std::vector<std::string> heard;
    for (const NetMessage& m : watcher.inbox)
        heard.push_back(m.kind == NetKind::Keys ? m.keys[0].key : m.kind == NetKind::Bye ? "bye" : "?");
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "bye"}));
}

// What the play sends goes on the relay only once the play heard of the link, and never from
// a watcher; each message keeps its number as its id, so that one sent again is stored once.
TEST(RelayMatch, ThePlaysMessagesWaitForItsWordAndWatchersSendNothing)
{
    Side guest(NetSide::Guest), watcher(NetSide::Watcher);
    guest.peerFresh = true;
    guest.sendForPlay(keys(5, "x"), true);
    EXPECT_TRUE(guest.published.empty());
    EXPECT_TRUE(guest.takeReconnected());
    guest.sendForPlay(keys(5, "x"), true);
    guest.sendForPlay(keys(6, "y"), false);
    ASSERT_EQ(guest.published.size(), 1u);
    EXPECT_EQ(guest.published[0].subject, guest.match.subject(NetSide::Guest));
    EXPECT_EQ(guest.published[0].id, "guest-1");
    watcher.sendForPlay(keys(5, "x"), true);
    EXPECT_TRUE(watcher.published.empty());
}

}  // namespace
