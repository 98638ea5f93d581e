// The network protocol without a network: the message code, the messages both ways, the
// strict reader's refusals, the invitation, and the log every side builds.
#include <gtest/gtest.h>

#include "platform/hmac.h"
#include "platform/keyboard.h"
#include "platform/net_protocol.h"

namespace {

// Uses EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
// that returns a string. A bad constant therefore marks the test as failed but lets it run on.
std::string unhex(const std::string& hex)
{
    std::string bytes;
    EXPECT_TRUE(fromHex(hex, bytes)) << hex;
    return bytes;
}

// RFC 4231's test cases for HMAC-SHA-256 (case 5, a truncated code, is how we use it).
TEST(NetProtocol, HmacSha256MatchesTheRfcVectors)
{
    struct Case {
        std::string key, data, mac;
    };
    // The expected codes are in hexadecimal. The keys of 131 bytes are longer than the 64-byte
    // block of SHA-256, which takes the path where the key itself is hashed first; the shorter
    // keys take the other path.
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // The computed code is cut to the length of the expected one. The truncated case gives 32
    // digits, so its first 16 bytes are compared; the others give 64 digits and are compared
    // whole.
    for (const Case& c : cases)
        EXPECT_EQ(hexBytes(hmacSha256(c.key, c.data)).substr(0, c.mac.size()), c.mac) << c.data;
}

// The secret is the key of the message code, and the context is put in front of the text the code
// is made over, as sealed() below shows. A reader must have both the same as the writer.
const std::string secret = "s3cretS3cretS3cret";
const std::string context = "0123456789abcdef0123456789abcdef";

// Leaves the sender, the sequence number and the log hash at their defaults; the round-trip test
// sets them itself before it encodes.
NetMessage keysMessage(int64_t horizon, std::vector<ReplayKey> keys, bool handOver = false)
{
    NetMessage m;
    m.kind = NetKind::Keys;
    m.horizon = horizon;
    m.keys = std::move(keys);
    m.handOver = handOver;
    return m;
}

TEST(NetProtocol, EveryKindReadsBackAsItWasWritten)
{
    std::vector<NetMessage> messages(10);
    messages[0].kind = NetKind::Hello;
    messages[0].program = "1.0.0";
    messages[0].nonce = std::string(32, 'a');
    // Join starts as a copy of Hello, so it carries the same program and nonce and adds a role.
    messages[1] = messages[0];
    messages[1].kind = NetKind::Join;
    messages[1].role = NetSide::Watcher;
    messages[2].kind = NetKind::Refuse;
    // The quotes inside the reason check that it is escaped when written and restored when read.
    messages[2].reason = "the host runs 1.0.0 \"quoted\"";
    messages[3].kind = NetKind::Header;
    messages[3].program = "1.0.0";
    // The settings are given with their length, 10 bytes, and hold line ends, a control byte and
    // 0xff, none of which may break the line-based form of the message.
    messages[3].start = {12 * 3600 + 0.25, std::string("3\r\n1.5\r\n\x01\xff", 10), std::string(64, 'e')};
    // Covers an ordinary key, an extended one, an apostrophe and a space. The last key lies at
    // poll 900, the horizon itself, which is still allowed.
    messages[4] = keysMessage(900, {{1, "\r"}, {40, extendedKey(Key::F3)}, {41, "'"}, {900, " "}}, true);
    messages[5].kind = NetKind::Hash;
    messages[5].poll = 91;
    // The top bit is set, so this value would not survive being read as a signed 64-bit number.
    messages[5].stateHash = 0xfedcba9876543210ull;
    messages[6].kind = NetKind::Ack;
    messages[6].horizon = 77;
    messages[6].passes = 3;
    messages[7].kind = NetKind::Bye;
    messages[7].reason = "stopped";
    messages[7].end = ReplayEnd{123, 45.125, false};
    messages[8].kind = NetKind::Picture;   // a request
    messages[9].kind = NetKind::Picture;   // the last part of a picture
    messages[9].pictureSize = netLargestPicture;
    // A full part, with a zero byte among its first three, which is why their length is given. Its
    // offset is the largest picture size less one chunk, so it ends exactly at the limit, where
    // one byte more would be refused.
    messages[9].picture = std::string("\x0a\x00\xff", 3) + std::string(netPictureChunk - 3, 'p');
    messages[9].pictureAt = netLargestPicture - int64_t(netPictureChunk);
    for (NetMessage& m : messages) {
        m.from = NetSide::Guest;
        m.seq = 7;
        m.logHash = 0x0123456789abcdefull;
        const std::string text = encodeNetMessage(m, secret, context);
        NetDecode d = decodeNetMessage(text, secret, context);
        ASSERT_TRUE(d.message) << d.error << "\n" << text;
        // Writing the decoded message again and comparing the texts checks each field that is
        // written, without naming them one by one.
        EXPECT_EQ(encodeNetMessage(*d.message, secret, context), text);
        EXPECT_EQ(d.message->kind, m.kind);
        EXPECT_EQ(d.message->keys.size(), m.keys.size());
    }
    // The second writing cannot show a field that the encoder leaves out, since both texts would
    // lack it alike. The picture and the settings are therefore also compared with the values they
    // were made from.
    NetDecode part = decodeNetMessage(encodeNetMessage(messages[9], secret, context), secret, context);
    ASSERT_TRUE(part.message);
    EXPECT_EQ(part.message->picture, messages[9].picture);
    EXPECT_EQ(part.message->pictureAt, messages[9].pictureAt);
    NetDecode header = decodeNetMessage(encodeNetMessage(messages[3], secret, context), secret, context);
    ASSERT_TRUE(header.message);
    EXPECT_EQ(header.message->start.settings, messages[3].start.settings);
    EXPECT_EQ(header.message->start.timeOfDay, messages[3].start.timeOfDay);
}

// Takes a good keys message apart in the ways a hostile or broken peer might; the code is
// made anew for each, so that the reader behind it is what refuses.
std::string sealed(const std::string& text)
{
    // The code is made over the context and the text together, then cut to netMacBytes. The text
    // must end with a newline, because the mac line is put straight after it.
    return text + "mac " + hexBytes(hmacSha256(secret, context + text).substr(0, netMacBytes)) + "\n";
}

TEST(NetProtocol, TheReaderRefusesWhatBreaksTheForm)
{
    // The good first line of the keys cases: protocol 1, the kind, the sender, the sequence number
    // and a log hash of sixteen digits.
    const std::string head = "kessomar2-net 1 keys host 1 0000000000000000\n";
    struct Case {
        std::string text;
        std::string why;   // a part of the error
    };
    // Many cases sit just past a limit. Keys must lie in polls 1 to the horizon, so with horizon
    // 10 both 0 and 11 fail, and two keys may not share a poll. The horizon of twenty nines does
    // not fit 64 bits. Two bytes at offset 3 reach 5 in a picture of 4. The last case is one byte
    // over a chunk, while its picture size of 60000 is within the limit, so that the chunk is what
    // gets refused.
    const Case cases[] = {
        {head + "horizon 10 handover 0\n5 Enter\n3 Space\n", "does not come after"},
        {head + "horizon 10 handover 0\n5 Enter\n5 Space\n", "does not come after"},
        {head + "horizon 10 handover 0\n11 Enter\n", "outside polls"},
        {head + "horizon 10 handover 0\n0 Enter\n", "outside polls"},
        {head + "horizon 10 handover 0\n5 Nope\n", "not a key line"},
        {head + "horizon 10 handover 0\n5 \x01\n", "not a key line"},
        {head + "horizon 10 handover 0\n5 char:65\n", "not a key line"},
        {head + "horizon 10 handover 0\n5 Enter Enter\n", "not a key line"},
        {head + "horizon 10 handover 0\n05 Enter\n", "not a key line"},
        {head + "horizon -1 handover 0\n", "horizon POLL"},
        {head + "horizon 10 handover 2\n", "horizon POLL"},
        {head + "horizon 99999999999999999999 handover 0\n", "horizon POLL"},
        {head, "horizon line is missing"},
        {"kessomar2-net 1 keys host 1 00000000000000\nhorizon 1 handover 0\n", "first line"},
        {"kessomar2-net 1 shout host 1 0000000000000000\n", "first line"},
        {"kessomar2-net 1 keys boss 1 0000000000000000\n", "first line"},
        {"kessomar2-net 1 hash host 1 0000000000000000\npoll 5 state 12\n", "poll POLL state"},
        {"kessomar2-net 1 join guest 1 0000000000000000\nprogram 1.0\nnonce " + std::string(32, 'a') +
             "\nrole host\n",
         "role"},
        {"kessomar2-net 1 hello host 1 0000000000000000\nprogram 1 0\nnonce 00\n", "program"},
        {"kessomar2-net 1 refuse host 1 0000000000000000\nreason \"" + std::string(300, 'x') + "\"\n", "reason"},
        {"kessomar2-net 1 bye host 1 0000000000000000\nreason \"x\"\nend 5 nan stopped\n", "end POLLS"},
        {"kessomar2-net 1 ack host 1 0000000000000000\nhorizon 3 passes 0\nhorizon 4 passes 0\n", "more lines"},
        {"kessomar2-net 1 ack host 1 0000000000000000\nhorizon 3\n", "expected the horizon line"},
        {"kessomar2-net 1 ack host 1 0000000000000000\nhorizon 3 passes 4\n", "horizon POLL passes COUNT"},
        {"kessomar2-net 1 picture host 1 0000000000000000\npicture 65532 at 0\nbytes 00\n", "at most 65531"},
        {"kessomar2-net 1 picture host 1 0000000000000000\npicture 4 at 3\nbytes 0000\n", "past the picture's end"},
        {"kessomar2-net 1 picture host 1 0000000000000000\npicture 4 at 0\n", "without its bytes"},
        {"kessomar2-net 1 picture host 1 0000000000000000\npicture 4 at 0\nbytes 0G\n", "hexadecimal"},
        {"kessomar2-net 1 picture host 1 0000000000000000\npicture 4 at 0\nbytes \n", "hexadecimal"},
        {"kessomar2-net 1 picture host 1 0000000000000000\npicture 60000 at 0\nbytes " +
             std::string(2 * netPictureChunk + 2, '0') + "\n",
         "hexadecimal"},
    };
    for (const Case& c : cases) {
        NetDecode d = decodeNetMessage(sealed(c.text), secret, context);
        EXPECT_FALSE(d.message) << c.text;
        // Checks the reason as well as the refusal, so that a case does not pass because some
        // other rule stopped it first.
        EXPECT_NE(d.error.find(c.why), std::string::npos) << c.text << "\n -> " << d.error;
    }
}

TEST(NetProtocol, TheCodeTiesAMessageToTheSecretAndTheConnection)
{
    const std::string text = encodeNetMessage(keysMessage(5, {{5, "a"}}), secret, context);
    EXPECT_TRUE(decodeNetMessage(text, secret, context).message);
    // The first part of the error is compared here to show that the code is what failed, and not
    // the form of the message.
    EXPECT_NE(decodeNetMessage(text, "another-secret-of-ours", context).error.find("code does not match"),
              std::string::npos);
    EXPECT_FALSE(decodeNetMessage(text, secret, "another connection").message);
    std::string changed = text;
    // Moves the key from poll 5 to poll 4. That is still within the horizon of 5, so the message
    // keeps its form and the code alone can give the change away.
    changed[changed.find("5 a")] = '4';
    EXPECT_FALSE(decodeNetMessage(changed, secret, context).message);
    // One byte over the largest size, refused with an error that names the size.
    EXPECT_NE(decodeNetMessage(std::string(netLargestMessage + 1, 'x'), secret, context).error.find("more than"),
              std::string::npos);
    EXPECT_FALSE(decodeNetMessage("", secret, context).message);
    // The length is given because the text starts with a zero byte; as a plain C string it would
    // be empty and repeat the case above.
    EXPECT_FALSE(decodeNetMessage(std::string("\0\n", 2), secret, context).message);
    // Another protocol is named, whatever its code.
    NetDecode other = decodeNetMessage("kessomar2-net 7 hello host 1 0000000000000000\nmac 00\n", secret, context);
    // The version has to be looked at before the code, as a peer with another protocol may make
    // its code in another way. Its number is handed back, so that the caller can say which
    // protocol the peer speaks.
    EXPECT_EQ(other.peerProtocol, 7);
    EXPECT_NE(other.error.find("protocol 7"), std::string::npos);
}

TEST(NetProtocol, AChannelTakesMessagesInOrderFromItsPeerOnly)
{
    NetChannel host(NetSide::Host, secret), guest(NetSide::Guest, secret);
    host.expectFrom(NetSide::Guest);
    guest.expectFrom(NetSide::Host);
    // Both are sealed before either is opened. Their order of sealing is the order in which the
    // guest must take them.
    const std::string first = host.seal(keysMessage(1, {})), second = host.seal(keysMessage(2, {}));
    EXPECT_FALSE(guest.open(second).message);   // out of order
    // Also shows that the refusal just before left the channel as it was: the first message is
    // still the one expected, and the second opens after it.
    EXPECT_TRUE(guest.open(first).message);
    EXPECT_FALSE(guest.open(first).message);    // played again
    EXPECT_TRUE(guest.open(second).message);
    // This was the host's first message and the host has taken none so far, so its place in the
    // order would be right; its sender is what is wrong.
    EXPECT_FALSE(host.open(first).message);     // its own message reflected back
    NetChannel watcher(NetSide::Watcher, secret);
    watcher.expectFrom(NetSide::Host);
    // The guest knows the same secret, yet the watcher takes messages from the host alone.
    EXPECT_FALSE(watcher.open(guest.seal(keysMessage(1, {}))).message);
}

TEST(NetProtocol, TheLogKeepsTheRulesOfWhoDecides)
{
    NetLog log;
    log.begin({43200, std::nullopt, ""}, "1.0.0");
    const uint64_t empty = log.hash();
    EXPECT_EQ(log.floor(), NetSide::Host);
    // apply() returns an empty string when it takes a batch and the reason when it refuses one. A
    // new log gives the keyboard to the host, so the guest's batch is refused.
    EXPECT_NE(log.apply(NetSide::Guest, 5, false, {{3, "a"}}).find("holds the keyboard"), std::string::npos);
    EXPECT_EQ(log.apply(NetSide::Host, 10, false, {{2, "\r"}, {10, "a"}}), "");
    EXPECT_NE(log.apply(NetSide::Host, 9, false, {}).find("went back"), std::string::npos);
    // The horizon is already 10, so a batch up to 12 may hold keys at polls 11 and 12 only. A key
    // at 10 would change a part of the game that is already settled.
    EXPECT_NE(log.apply(NetSide::Host, 12, false, {{10, "b"}}).find("not between"), std::string::npos);
    EXPECT_NE(log.apply(NetSide::Host, 12, false, {{11, extendedKey(Key::F10)}}).find("F10"), std::string::npos);
    EXPECT_NE(log.apply(NetSide::Host, 12, false, {{11, "\t"}}).find("Tab"), std::string::npos);
    // None of the refused batches moved the horizon, so a refusal leaves the log where it was.
    EXPECT_EQ(log.horizon(), 10);
    // The hand-over takes effect at the batch's horizon, poll 20 here, and not at its last key at
    // 15. From then on the guest's batches are taken and the host's are refused.
    EXPECT_EQ(log.apply(NetSide::Host, 20, true, {{15, "A"}}), "");
    EXPECT_EQ(log.floor(), NetSide::Guest);
    EXPECT_EQ(log.handOvers(), std::vector<int64_t>{20});
    EXPECT_NE(log.apply(NetSide::Host, 25, false, {}).find("holds the keyboard"), std::string::npos);
    EXPECT_EQ(log.apply(NetSide::Guest, 30, false, {{21, "1"}}), "");
    EXPECT_EQ(log.keys().size(), 4u);

    // The same keys in other batches give the same hash; another key or hand-over does not.
    NetLog again;
    again.begin({43200, std::nullopt, ""}, "1.0.0");
    EXPECT_EQ(again.hash(), empty);
    EXPECT_EQ(again.apply(NetSide::Host, 3, false, {{2, "\r"}}), "");
    // The first log took these keys as batches up to 10 and 20, this one as batches up to 3 and
    // 20. The hash must not depend on where the batches were cut, since sides that catch up may
    // get them cut differently.
    EXPECT_EQ(again.apply(NetSide::Host, 20, true, {{10, "a"}, {15, "A"}}), "");
    EXPECT_EQ(again.apply(NetSide::Guest, 30, false, {{21, "1"}}), "");
    EXPECT_EQ(again.hash(), log.hash());
    NetLog other;
    other.begin({43200, std::nullopt, ""}, "1.0.0");
    EXPECT_EQ(other.apply(NetSide::Host, 20, false, {{2, "\r"}, {10, "a"}, {15, "A"}}), "");
    EXPECT_NE(other.hash(), log.hash());
    NetLog otherStart;
    // The start differs by one second and there are no keys, which shows that the hash covers the
    // start as well.
    otherStart.begin({43201, std::nullopt, ""}, "1.0.0");
    EXPECT_NE(otherStart.hash(), empty);
}

// What a side sends again after a drop: from any point another side may have reached
// (inside a turn, at its last poll without the hand-over, just after the hand-over), the
// messages bring that side's log to the whole one, each with the running hash it then has.
TEST(NetProtocol, TheLogSentAgainFromWhereAnotherSideIsCompletesItsLog)
{
    const ReplayStart start{11 * 3600.0, std::string("1\r\n"), std::string(64, 'a')};
    struct Batch {
        NetSide by;
        int64_t horizon;
        bool handOver;
        std::vector<ReplayKey> keys;
    };
    // The third batch hands over at horizon 10 with no keys, just after a batch that ended at 10
    // without a hand-over. These are two different states with the same horizon, the hardest place
    // to resume from.
    const std::vector<Batch> batches = {
        {NetSide::Host, 4, false, {{1, "\r"}, {3, "a"}}}, {NetSide::Host, 10, false, {{7, "4"}}},
        {NetSide::Host, 10, true, {}},                    {NetSide::Guest, 15, false, {{12, " "}, {15, "v"}}},
        {NetSide::Guest, 20, true, {}},                   {NetSide::Host, 30, false, {{25, "\r"}}},
    };
    NetLog whole;
    whole.begin(start, "1.0.0");
    // The log after each batch, as another side may hold it when the link drops.
    std::vector<NetLog> points{whole};
    // Each log is a copy, so the points are the new log and the one after each of the six batches,
    // seven in all.
    for (const Batch& b : batches) {
        ASSERT_EQ(whole.apply(b.by, b.horizon, b.handOver, b.keys), "");
        points.push_back(whole);
    }
    // Taken by value, as the loop adds to it while the stored point stays as it was.
    for (NetLog other : points) {
        SCOPED_TRACE("from horizon " + std::to_string(other.horizon()) + ", " +
                     std::to_string(other.handOvers().size()) + " hand-overs");
        // The horizon alone does not say where a side is: at 10 it may have no hand-over yet or
        // one. The count of hand-overs tells these apart, so that the hand-over is neither lost
        // nor sent twice.
        for (const NetMessage& m : whole.messagesAfter(other.horizon(), int64_t(other.handOvers().size()))) {
            // Each message is applied in the name of whoever holds the keyboard in the log being
            // completed. This works only if no message reaches across a hand-over, since its later
            // keys would then belong to the other side.
            ASSERT_EQ(other.apply(other.floor(), m.horizon, m.handOver, m.keys), "");
            // Compared after each message and not just at the end, so that a side catching up can
            // notice at once where its log parts from the sender's.
            EXPECT_EQ(m.logHash, other.hash());
        }
        EXPECT_EQ(other.horizon(), whole.horizon());
        EXPECT_EQ(other.handOvers(), whole.handOvers());
        EXPECT_EQ(other.keys().size(), whole.keys().size());
        EXPECT_EQ(other.hash(), whole.hash());
    }
    // A side that has it all gets nothing.
    EXPECT_TRUE(whole.messagesAfter(whole.horizon(), int64_t(whole.handOvers().size())).empty());
}

TEST(NetProtocol, InvitationsReadBackAndOddOnesAreRefused)
{
    std::string why;
    auto inv = parseInvitation("ws://127.0.0.1:7420/room1#abcdefghijklmnop", why);
    ASSERT_TRUE(inv) << why;
    EXPECT_EQ(inv->address, "127.0.0.1");
    EXPECT_EQ(inv->port, 7420);
    EXPECT_EQ(inv->room, "room1");
    EXPECT_EQ(inv->secret, "abcdefghijklmnop");
    EXPECT_EQ(formatInvitation(*inv), "ws://127.0.0.1:7420/room1#abcdefghijklmnop");
    // The brackets keep the colons of an IPv6 address apart from the one before the port. They are
    // not part of the stored address, and formatInvitation puts them back.
    auto v6 = parseInvitation("ws://[::1]:80/r#abcdefghijklmnopq", why);
    ASSERT_TRUE(v6) << why;
    EXPECT_EQ(v6->address, "::1");
    EXPECT_EQ(formatInvitation(*v6), "ws://[::1]:80/r#abcdefghijklmnopq");
    // Each breaks one rule: another scheme, no port, port 0, a port above 65535, an empty room,
    // too short a secret, a slash in the room, a space in the address, no secret and no address.
    for (const char* bad : {"http://1.2.3.4:80/r#abcdefghijklmnop", "ws://1.2.3.4/r#abcdefghijklmnop",
                            "ws://1.2.3.4:0/r#abcdefghijklmnop", "ws://1.2.3.4:65536/r#abcdefghijklmnop",
                            "ws://1.2.3.4:80/#abcdefghijklmnop", "ws://1.2.3.4:80/r#short",
                            "ws://1.2.3.4:80/r/x#abcdefghijklmnop", "ws://a b:80/r#abcdefghijklmnop",
                            "ws://1.2.3.4:80/r", "ws://:80/r#abcdefghijklmnop"})
        EXPECT_FALSE(parseInvitation(bad, why)) << bad;
    // Two tokens of 24 characters could be equal by chance, but so rarely that a match here means
    // the generator repeats itself.
    const std::string a = randomToken(24), b = randomToken(24);
    EXPECT_EQ(a.size(), 24u);
    EXPECT_NE(a, b);
}

}  // namespace
