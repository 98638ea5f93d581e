// The network messages as text lines, their code, the strict reader, the invitation and
// the shared log of decided keys.
//
// A message is
//     kessomar2-net PROTOCOL KIND FROM SEQ LOGHASH
//     ...the lines of its kind...
//     mac CODE
// every line ended by a line feed, nothing else around it.
#include "platform/net_protocol.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <random>

#include "platform/hmac.h"
#include "platform/key_names.h"
#include "platform/keyboard.h"

namespace {

// First word of the first line. decodeNetMessage compares it before it looks at anything else in
// the text.
const char* const magic = "kessomar2-net";

// In the order of NetKind: encodeNetMessage indexes this table by the kind, and decodeNetMessage
// casts the index it finds back to a kind. A kind added to the enum in another place than here
// would travel under the wrong name.
const char* const kindNames[] = {"hello", "join", "refuse", "header", "keys", "hash", "ack", "bye", "picture"};

// Highest byte first and with leading zeros, so the text is always 16 digits: 1 becomes fifteen
// zeros and a 1. fromHex64 relies on that length.
std::string hex64(uint64_t value)
{
    std::string bytes;
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes += char((value >> shift) & 0xFF);
    return hexBytes(bytes);
}

// Undoes hex64. Shorter or longer text is refused rather than padded, so a value has one length on
// the wire.
std::optional<uint64_t> fromHex64(const std::string& text)
{
    std::string bytes;
    if (text.size() != 16 || !fromHex(text, bytes))
        return std::nullopt;
    uint64_t value = 0;
    for (unsigned char c : bytes)
        value = value << 8 | c;
    return value;
}

// A whole number as the messages write one: digits only, no sign, no leading zero.
std::optional<int64_t> number(const std::string& text)
{
    // At most 15 digits keeps the value below 10^15, so it fits int64_t and sums such as offset
    // plus size in readPicture cannot overflow. "0" passes, "007" does not.
    if (text.empty() || text.size() > 15 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be compared too:
    // "12x" would otherwise read as 12.
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// Cuts at every single space, so two spaces in a row give an empty word between them and a stray
// space changes the word count the readers check. There is always at least one word, even for an
// empty line, which is why callers may use element 0 unasked.
std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> words;
    size_t at = 0;
    for (;;) {
        size_t space = line.find(' ', at);
        words.push_back(line.substr(at, space - at));
        if (space == std::string::npos)
            return words;
        at = space + 1;
    }
}

bool printable(const std::string& text)
{
    // Taken as unsigned char so that bytes from 0x80 up compare as large values, not as negative
    // ones.
    for (unsigned char c : text)
        if (c < 0x20 || c >= 0x7F)
            return false;
    return true;
}

// A version or a nonce: a word of letters, digits and . _ + - only.
bool isWord(const std::string& text, size_t longest)
{
    if (text.empty() || text.size() > longest)
        return false;
    // isalnum is defined only for values of unsigned char (and EOF), so a plain char that is
    // negative must not reach it.
    for (unsigned char c : text)
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '+' && c != '-')
            return false;
    return true;
}

// Searches the names netSideName gives, so the two directions cannot drift apart. An unknown word
// gives nothing.
std::optional<NetSide> sideNamed(const std::string& name)
{
    for (NetSide side : {NetSide::Host, NetSide::Guest, NetSide::Watcher})
        if (name == netSideName(side))
            return side;
    return std::nullopt;
}

// The lines between the first line and the code, in the order readBody expects them. NetLog::begin
// also feeds the Header text into the running hash, so a change to that text changes every log
// hash as well as the message.
std::string body(const NetMessage& m)
{
    std::string text;
    switch (m.kind) {
    case NetKind::Hello:
    case NetKind::Join:
        text = "program " + m.program + "\nnonce " + m.nonce + "\n";
        if (m.kind == NetKind::Join)
            text += std::string("role ") + netSideName(m.role) + "\n";
        return text;
    case NetKind::Refuse:
        return "reason " + quoteBytes(m.reason) + "\n";
    case NetKind::Header:
        // Absent settings are the bare word none, while settings that exist are quoted even when
        // they are empty, so the reader can tell the two apart. An empty title digest is also
        // written as none.
        return "format " + std::to_string(replayFormatVersion) + "\nprogram " + m.program + "\ntime " +
               formatTimeOfDay(m.start.timeOfDay) + "\nsettings " +
               (m.start.settings ? quoteBytes(*m.start.settings) : std::string("none")) + "\ntitle " +
               (m.start.titleSha256.empty() ? std::string("none") : m.start.titleSha256) + "\n";
    case NetKind::Keys:
        text = "horizon " + std::to_string(m.horizon) + " handover " + (m.handOver ? "1" : "0") + "\n";
        for (const ReplayKey& k : m.keys)
            text += std::to_string(k.poll) + " " + keyName(k.key) + "\n";
        return text;
    case NetKind::Hash:
        return "poll " + std::to_string(m.poll) + " state " + hex64(m.stateHash) + "\n";
    case NetKind::Ack:
        return "horizon " + std::to_string(m.horizon) + " passes " + std::to_string(m.passes) + "\n";
    case NetKind::Bye:
        text = "reason " + quoteBytes(m.reason) + "\n";
        // The end line is optional; readBody takes a Bye that stops after its reason as one
        // without an end.
        if (m.end)
            text += replayEndLine(*m.end);
        return text;
    case NetKind::Picture:
        text = "picture " + std::to_string(m.pictureSize) + " at " + std::to_string(m.pictureAt) + "\n";
        // A request has no bytes line at all, since readPicture refuses an empty one.
        if (!m.picture.empty())
            text += "bytes " + hexBytes(m.picture) + "\n";
        return text;
    }
    return text;
}

std::string code(const std::string& secret, const std::string& context, const std::string& text)
{
    // Cut to 16 bytes, which makes 32 hexadecimal digits on the mac line. The context is part of
    // what is hashed but is not sent, so both ends must have set the same one.
    return hexBytes(hmacSha256(secret, context + text).substr(0, netMacBytes));
}

// The lines of a kind's body, read one after the other; every reader fails with a reason.
class BodyReader {
public:
    explicit BodyReader(std::vector<std::string> lines) : lines(std::move(lines)) {}
    // The next line's words after its expected first word; nothing when it is not there.
    std::optional<std::vector<std::string>> line(const char* first, size_t words)
    {
        if (at >= lines.size())
            return fail(std::string("the ") + first + " line is missing");
        // The word count must match exactly, and the position moves on only after a match, so a
        // failed read leaves the line where it was.
        std::vector<std::string> w = split(lines[at]);
        if (w[0] != first || w.size() != words)
            return fail(std::string("expected the ") + first + " line, found " + printableStart(lines[at]));
        ++at;
        return w;
    }
    // The rest of the next line after "first ", as one piece (quoted text may hold spaces).
    std::optional<std::string> rest(const char* first)
    {
        // The space belongs to the lead: a line with the first word alone does not match, and
        // neither does a longer word that merely begins with it.
        const std::string lead = std::string(first) + " ";
        if (at >= lines.size() || lines[at].compare(0, lead.size(), lead) != 0) {
            fail(std::string("expected the ") + first + " line");
            return std::nullopt;
        }
        return lines[at++].substr(lead.size());
    }
    // The same as fail, for readers that return bool and want to end with one statement.
    bool refuse(const std::string& why)
    {
        fail(why);
        return false;
    }
    bool more() const { return at < lines.size(); }
    // Needs more() to be true, as there is no line to return past the end.
    const std::string& peek() const { return lines[at]; }
    void skip() { ++at; }
    // Only the first reason is kept. When the nonce line is absent, line() records that it is
    // missing, and the general complaint readVersionAndNonce adds afterwards changes nothing, so
    // the closest cause is reported.
    std::nullopt_t fail(const std::string& why)
    {
        if (error.empty())
            error = why;
        return std::nullopt;
    }
    // Text from the other side goes into a one-line error, so it is cut to 40 bytes and anything
    // but printable ASCII becomes a question mark.
    static std::string printableStart(const std::string& text)
    {
        std::string shown = text.substr(0, 40);
        for (char& c : shown)
            if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7F)
                c = '?';
        return shown;
    }
    // Read by decodeNetMessage once readBody has returned false.
    std::string error;

private:
    std::vector<std::string> lines;
    // Index of the next unread line; equal to the number of lines when all are read.
    size_t at = 0;
};

bool readVersionAndNonce(BodyReader& r, NetMessage& m)
{
    auto program = r.line("program", 2);
    if (!program || !isWord((*program)[1], 40))
        return r.refuse(("the program version is not a version"));
    auto nonce = r.line("nonce", 2);
    // Decoded only to check the digits; the message keeps the nonce as text. The 32 digits stand
    // for 16 bytes.
    std::string bytes;
    if (!nonce || (*nonce)[1].size() != 32 || !fromHex((*nonce)[1], bytes))
        return r.refuse(("the nonce is not 32 hexadecimal digits"));
    m.program = (*program)[1];
    m.nonce = (*nonce)[1];
    return true;
}

bool readReason(BodyReader& r, NetMessage& m)
{
    auto quoted = r.rest("reason");
    // The length limit below applies to the unquoted text, not to its longer quoted form.
    std::optional<std::string> text = quoted ? unquoteBytes(*quoted) : std::nullopt;
    if (!text || text->size() > netLongestReason || !printable(*text))
        return r.refuse(("the reason is not a short quoted text"));
    m.reason = *text;
    return true;
}

bool readHeader(BodyReader& r, NetMessage& m)
{
    auto format = r.line("format", 2);
    // Compared as text, so only the plain spelling of this program's own format number passes.
    if (!format || (*format)[1] != std::to_string(replayFormatVersion))
        return r.refuse(("the game's header is not replay format " + std::to_string(replayFormatVersion)));
    auto program = r.line("program", 2);
    if (!program || !isWord((*program)[1], 40))
        return r.refuse(("the program version is not a version"));
    auto time = r.line("time", 2);
    std::optional<double> timeOfDay = time ? parseTimeOfDay((*time)[1]) : std::nullopt;
    if (!timeOfDay)
        return r.refuse(("the time of day is not HH:MM:SS.ss"));
    auto settings = r.rest("settings");
    if (!settings)
        return false;
    // The bare word none leaves the settings unset, which differs from settings that are present
    // but empty.
    if (*settings != "none") {
        std::optional<std::string> bytes = unquoteBytes(*settings);
        if (!bytes || bytes->size() > netLargestSettings)
            return r.refuse(("the settings are not a quoted text of at most 4096 bytes"));
        m.start.settings = *bytes;
    }
    auto title = r.line("title", 2);
    // Filled only to test the 64 digits (a SHA-256 digest of 32 bytes); the text itself is stored,
    // and none is stored as an empty string.
    std::string digest;
    if (!title || ((*title)[1] != "none" && ((*title)[1].size() != 64 || !fromHex((*title)[1], digest))))
        return r.refuse(("the title picture's digest is not 64 hexadecimal digits or none"));
    m.program = (*program)[1];
    m.start.timeOfDay = *timeOfDay;
    m.start.titleSha256 = (*title)[1] == "none" ? "" : (*title)[1];
    return true;
}

bool readKeys(BodyReader& r, NetMessage& m)
{
    // Four words, such as: horizon 120 handover 0.
    auto first = r.line("horizon", 4);
    std::optional<int64_t> horizon = first ? number((*first)[1]) : std::nullopt;
    if (!horizon || (*first)[2] != "handover" || ((*first)[3] != "0" && (*first)[3] != "1"))
        return r.refuse(("the keys should begin: horizon POLL handover 0|1"));
    m.horizon = *horizon;
    m.handOver = (*first)[3] == "1";
    while (r.more()) {
        // Tested before each key is added, so a batch of exactly 2048 keys passes and the next
        // line is refused.
        if (m.keys.size() == netMostKeysInBatch)
            return r.refuse(("more than " + std::to_string(netMostKeysInBatch) + " keys in one message"));
        const std::vector<std::string> w = split(r.peek());
        std::optional<int64_t> poll = w.size() == 2 ? number(w[0]) : std::nullopt;
        std::optional<std::string> key = poll ? keyFromName(w[1]) : std::nullopt;
        // Each key in the one form a replay writes it.
        if (!key || keyName(*key) != w[1])
            return r.refuse(("not a key line (POLL KEY): " + BodyReader::printableStart(r.peek())));
        // Polls count from 1. With a horizon of 120, a key at poll 120 is allowed and one at 121
        // is not.
        if (*poll < 1 || *poll > m.horizon)
            return r.refuse(("a key at poll " + w[0] + ", outside polls 1 to the horizon " + std::to_string(m.horizon)));
        // Strictly rising, so a poll has at most one key. This sees only the one message;
        // NetLog::apply compares the first key with what the log has already decided.
        if (!m.keys.empty() && *poll <= m.keys.back().poll)
            return r.refuse(("poll " + w[0] + " does not come after poll " + std::to_string(m.keys.back().poll)));
        m.keys.push_back({*poll, *key});
        r.skip();
    }
    return true;
}

// A part of a picture lies inside it; a message without one is a request (or the whole
// of an empty picture).
bool readPicture(BodyReader& r, NetMessage& m)
{
    auto w = r.line("picture", 4);
    std::optional<int64_t> size = w ? number((*w)[1]) : std::nullopt;
    // Each step depends on the one before, so a value in at means that size was read too and may
    // be used in the next test.
    std::optional<int64_t> at = size && (*w)[2] == "at" ? number((*w)[3]) : std::nullopt;
    if (!at || *size > netLargestPicture)
        return r.refuse("the picture should read: picture SIZE at OFFSET, of at most " +
                        std::to_string(netLargestPicture) + " bytes");
    m.pictureSize = *size;
    m.pictureAt = *at;
    // Without a bytes line only "picture 0 at 0" is accepted: a size or an offset announces data
    // that must follow.
    if (!r.more())
        return (*size == 0 && *at == 0) || r.refuse("a picture part without its bytes");
    auto bytes = r.line("bytes", 2);
    // Two digits to a byte: a full part of 24576 bytes takes 49152 digits, which leaves room for
    // the other lines within the 65536 bytes of a message.
    if (!bytes || (*bytes)[1].empty() || (*bytes)[1].size() > 2 * netPictureChunk || !fromHex((*bytes)[1], m.picture))
        return r.refuse("the picture's bytes are not 1 to " + std::to_string(netPictureChunk) +
                        " bytes in hexadecimal digits");
    // A part may end exactly at the picture's end: of 100 bytes, 10 bytes at offset 90 fit and 11
    // do not.
    if (*at + int64_t(m.picture.size()) > *size)
        return r.refuse("a picture part past the picture's end");
    return true;
}

// Reads the lines of the kind and stops there. Lines left over are not noticed here;
// decodeNetMessage asks for them afterwards.
bool readBody(BodyReader& r, NetMessage& m)
{
    switch (m.kind) {
    case NetKind::Hello:
        return readVersionAndNonce(r, m);
    case NetKind::Join: {
        if (!readVersionAndNonce(r, m))
            return false;
        auto role = r.line("role", 2);
        std::optional<NetSide> side = role ? sideNamed((*role)[1]) : std::nullopt;
        // A Join comes from the side that connects, so the host's own name is a known side but not
        // a role.
        if (!side || *side == NetSide::Host)
            return r.refuse(("the role is neither guest nor watcher"));
        m.role = *side;
        return true;
    }
    case NetKind::Refuse:
        return readReason(r, m);
    case NetKind::Header:
        return readHeader(r, m);
    case NetKind::Keys:
        return readKeys(r, m);
    case NetKind::Hash: {
        auto w = r.line("poll", 4);
        std::optional<int64_t> poll = w ? number((*w)[1]) : std::nullopt;
        std::optional<uint64_t> value = poll && (*w)[2] == "state" ? fromHex64((*w)[3]) : std::nullopt;
        if (!value)
            return r.refuse(("the hash should read: poll POLL state HEX16"));
        m.poll = *poll;
        m.stateHash = *value;
        return true;
    }
    case NetKind::Ack: {
        auto w = r.line("horizon", 4);
        std::optional<int64_t> horizon = w ? number((*w)[1]) : std::nullopt;
        std::optional<int64_t> passes = horizon && (*w)[2] == "passes" ? number((*w)[3]) : std::nullopt;
        if (!passes || *passes > *horizon)
            return r.refuse(("the acknowledgement should read: horizon POLL passes COUNT"));
        m.horizon = *horizon;
        m.passes = *passes;
        return true;
    }
    case NetKind::Bye: {
        if (!readReason(r, m))
            return false;
        if (!r.more())
            return true;
        auto w = r.line("end", 4);
        std::optional<int64_t> polls = w ? number((*w)[1]) : std::nullopt;
        // Stays null when the poll count could not be read; the test of polls below comes first,
        // so it is not followed in that case.
        char* stop = nullptr;
        const double time = polls ? std::strtod((*w)[2].c_str(), &stop) : -1;
        // strtod also takes words such as inf and nan and hexadecimal numbers; the allowed
        // characters shut those out. "10" and "1e1" still read as the same time, and the
        // comparison with the rewritten text in decodeNetMessage lets only one of them through.
        const bool timeReads = polls && !(*w)[2].empty() && (*w)[2].size() < 32 && *stop == '\0' &&
                               (*w)[2].find_first_not_of("0123456789.e+-") == std::string::npos && time >= 0 &&
                               time < 1e9;
        if (!timeReads || ((*w)[3] != "ended" && (*w)[3] != "stopped"))
            return r.refuse(("the end should read: end POLLS SECONDS ended|stopped"));
        m.end = ReplayEnd{*polls, time, (*w)[3] == "ended"};
        return true;
    }
    case NetKind::Picture:
        return readPicture(r, m);
    }
    return false;
}

}  // namespace

// These words are part of the message text and so of the protocol, besides being used in error
// lines.
const char* netSideName(NetSide side)
{
    switch (side) {
    case NetSide::Host: return "host";
    case NetSide::Guest: return "guest";
    case NetSide::Watcher: return "watcher";
    }
    return "?";
}

std::string encodeNetMessage(const NetMessage& m, const std::string& secret, const std::string& context)
{
    // The code covers this whole text, the first line included, so neither the sender, the number
    // nor the log hash can change without the code failing. The mac line is added after it and is
    // not covered.
    std::string text = std::string(magic) + " " + std::to_string(netProtocolVersion) + " " +
                       kindNames[int(m.kind)] + " " + netSideName(m.from) + " " + std::to_string(m.seq) + " " +
                       hex64(m.logHash) + "\n" + body(m);
    return text + "mac " + code(secret, context, text) + "\n";
}

// The tests run from the cheapest to the deepest: size, line ends, first word, protocol, code, and
// only then the fields. Kind, sender and body are not interpreted until the code has matched.
NetDecode decodeNetMessage(const std::string& bytes, const std::string& secret, const std::string& context)
{
    NetDecode result;
    // Drops any message but keeps peerProtocol, so a caller can still report a version mismatch.
    auto fail = [&](const std::string& why) {
        result.message.reset();
        result.error = why;
        return result;
    };
    if (bytes.size() > netLargestMessage)
        return fail("a message of " + std::to_string(bytes.size()) + " bytes, more than " +
                    std::to_string(netLargestMessage));
    // The loop below depends on this: with a line feed at the very end, each search finds one and
    // no line runs past the text.
    if (bytes.empty() || bytes.back() != '\n')
        return fail("a message that does not end with a line feed");
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size();) {
        const size_t end = bytes.find('\n', at);
        lines.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    const std::vector<std::string> head = split(lines[0]);
    if (head[0] != magic || head.size() < 2)
        return fail("not a Kessomar II network message");
    std::optional<int64_t> protocol = number(head[1]);
    // Bounded before the cast to int, as number() allows 15 digits. Unreadable or huge values
    // become 0, which is not this protocol.
    result.peerProtocol = protocol && *protocol <= 1000000 ? int(*protocol) : 0;
    // Comes before the code is checked, so a peer of another version gets told about the version
    // and not about a wrong secret.
    if (result.peerProtocol != netProtocolVersion)
        return fail("network protocol " + BodyReader::printableStart(head[1]) + ", not " +
                    std::to_string(netProtocolVersion));
    if (lines.size() < 2 || lines.back().compare(0, 4, "mac ") != 0)
        return fail("a message without its code");
    // Where the mac line begins: the size less that line and its line feed. For "abc", "mac 12"
    // and their line feeds that is 11 - 6 - 1 = 4, so the code is computed over "abc" and its line
    // feed.
    const size_t macAt = bytes.size() - lines.back().size() - 1;
    if (!sameBytes(lines.back().substr(4), code(secret, context, bytes.substr(0, macAt))))
        return fail("a message whose code does not match: it was not made with this invitation's secret");

    NetMessage m;
    int kind = -1;
    // The first line has six words; with another count nothing is looked up, kind stays -1 and the
    // message is refused below.
    for (int k = 0; k < int(std::size(kindNames)); ++k)
        if (head.size() == 6 && head[2] == kindNames[k])
            kind = k;
    std::optional<NetSide> from = head.size() == 6 ? sideNamed(head[3]) : std::nullopt;
    std::optional<int64_t> seq = head.size() == 6 ? number(head[4]) : std::nullopt;
    std::optional<uint64_t> logHash = head.size() == 6 ? fromHex64(head[5]) : std::nullopt;
    if (kind < 0 || !from || !seq || !logHash)
        return fail("the first line should read: kessomar2-net PROTOCOL KIND FROM SEQ LOGHASH");
    m.kind = NetKind(kind);
    m.from = *from;
    m.seq = uint64_t(*seq);
    m.logHash = *logHash;
    // The lines without the first and the mac line. At least two lines are known to exist here, so
    // the range is valid, though it may be empty.
    BodyReader reader(std::vector<std::string>(lines.begin() + 1, lines.end() - 1));
    if (!readBody(reader, m))
        return fail(std::string("a ") + kindNames[kind] + " message: " + reader.error);
    if (reader.more())
        return fail(std::string("a ") + kindNames[kind] + " message with more lines than it has");
    // One message has one text: numbers, quotes and times are written the one way.
    if (encodeNetMessage(m, secret, context) != bytes)
        return fail(std::string("a ") + kindNames[kind] + " message not in the form this program writes");
    result.message = std::move(m);
    return result;
}

// Sets the sender and the number itself, whatever the caller put there; the log hash stays the
// caller's to fill. Each call uses up a number, so sealed messages must be sent, and in this
// order: the other end refuses the first one after a gap.
std::string NetChannel::seal(NetMessage message)
{
    message.from = self;
    message.seq = ++sent;
    return encodeNetMessage(message, secret, context);
}

NetDecode NetChannel::open(const std::string& bytes)
{
    NetDecode result = decodeNetMessage(bytes, secret, context);
    if (!result.message)
        return result;
    const NetMessage& m = *result.message;
    std::string why;
    // A message bearing this side's own name is refused even before the peer is known, so nothing
    // sent here is accepted when it comes back. Until expectFrom is called, either other side may
    // speak.
    if (m.from == self || (peerKnown && m.from != peer))
        why = std::string("a message from the ") + netSideName(m.from) + " side on this link";
    else if (m.seq != received + 1)
        why = "message " + std::to_string(m.seq) + " where " + std::to_string(received + 1) + " was due";
    if (!why.empty()) {
        result.message.reset();
        result.error = why;
        return result;
    }
    // Counted only once the message is accepted; a refused one leaves the same number due.
    ++received;
    return result;
}

std::optional<Invitation> parseInvitation(const std::string& text, std::string& why)
{
    auto fail = [&](const std::string& reason) -> std::optional<Invitation> {
        why = "not an invitation (ws://ADDRESS:PORT/ROOM#SECRET): " + reason;
        return std::nullopt;
    };
    auto token = [](const std::string& s, size_t least, size_t most) {
        if (s.size() < least || s.size() > most)
            return false;
        for (unsigned char c : s)
            if (!std::isalnum(c) && c != '-' && c != '_')
                return false;
        return true;
    };
    if (text.size() > 300 || text.compare(0, 5, "ws://") != 0)
        return fail("it does not begin with ws://");
    const size_t slash = text.find('/', 5), hash = text.find('#');
    if (slash == std::string::npos || hash == std::string::npos || hash < slash)
        return fail("it has no /ROOM#SECRET");
    const std::string authority = text.substr(5, slash - 5);
    Invitation inv;
    inv.room = text.substr(slash + 1, hash - slash - 1);
    inv.secret = text.substr(hash + 1);
    // The last colon, because an IPv6 address has colons of its own: in [::1]:4000 it is the one
    // at index 5, which leaves [::1] and 4000.
    size_t colon = authority.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return fail("it names no address and port");
    inv.address = authority.substr(0, colon);
    if (inv.address.front() == '[') {
        // From the second character on, the first one that is neither a digit, a to f, a colon nor
        // a dot must be the closing bracket at the end. A further bracket inside the address fails
        // this.
        if (inv.address.size() < 3 || inv.address.back() != ']' ||
            inv.address.find_first_not_of("0123456789abcdefABCDEF:.", 1) != inv.address.size() - 1)
            return fail("the address in [ ] is not an IPv6 address");
        // Stored without its brackets; formatInvitation puts them back.
        inv.address = inv.address.substr(1, inv.address.size() - 2);
    } else if (inv.address.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") !=
               std::string::npos) {
        return fail("the address is not a host name or an IPv4 address");
    }
    std::optional<int64_t> port = number(authority.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535)
        return fail("the port is not 1 to 65535");
    inv.port = int(*port);
    // The room runs from the first slash to the first #, and the secret is all that follows, so an
    // extra slash or # ends up in one of them and is refused here.
    if (!token(inv.room, 1, 64))
        return fail("the room is not 1 to 64 letters, digits, - or _");
    if (!token(inv.secret, 16, 128))
        return fail("the secret is not 16 to 128 letters, digits, - or _");
    why.clear();
    return inv;
}

std::string formatInvitation(const Invitation& inv)
{
    // A host name or IPv4 address has no colon, so one in the address marks IPv6, which needs
    // brackets to set it apart from the port.
    const bool v6 = inv.address.find(':') != std::string::npos;
    return "ws://" + (v6 ? "[" + inv.address + "]" : inv.address) + ":" + std::to_string(inv.port) + "/" +
           inv.room + "#" + inv.secret;
}

std::string randomToken(size_t length)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device source;
    std::string token;
    // Loops on the length and not a fixed count, because a draw may be rejected. 0xFFFFFFFF leaves
    // 3 when divided by 62, so the limit is 4294967292, a multiple of 62, and the four values from
    // there up are drawn again.
    while (token.size() < length) {
        const unsigned value = source();
        // 62 letters: values from the top of the range would favour the first ones.
        if (value < 0xFFFFFFFFu - 0xFFFFFFFFu % 62)
            token += alphabet[value % 62];
    }
    return token;
}

namespace {

// One link of the chain: SHA-256 over the old hash as 16 digits followed by the entry, of which
// the first 8 bytes become the new hash. Two logs agree only if they mixed the same entries in the
// same order, hash collisions aside.
uint64_t mixed(uint64_t hash, const std::string& entry)
{
    const std::string digest = sha256(hex64(hash) + entry);
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | (unsigned char)digest[i];
    return value;
}

}  // namespace

void NetLog::begin(const ReplayStart& start, const std::string& program)
{
    NetMessage header;
    header.kind = NetKind::Header;
    header.start = start;
    header.program = program;
    *this = NetLog{};
    // Kept so that messagesAfter can build the log again from its beginning.
    this->start = start;
    this->program = program;
    running = mixed(0, body(header));
}

std::vector<NetMessage> NetLog::messagesAfter(int64_t horizon, int64_t passesHeld) const
{
    // The log again, one batch to each holder's turn (or to the most a message holds),
    // from where the other side has it: the turns it has whole, then the part of the
    // next it has (its horizon, with that turn's hand-over still to come).
    NetLog again;
    // The hash after an earlier batch is not stored, so it is found by replaying everything into a
    // second log. Keys and hand-overs are mixed in one by one and batch borders are not, so the
    // batches here need not be the ones first applied.
    again.begin(start, program);
    std::vector<NetMessage> out;
    const std::vector<ReplayKey>& keys = decided;
    size_t k = 0;
    // Takes the next keys up to a poll, at most one message's worth. The position k is shared by
    // all the calls and only moves forward, so no key is taken twice.
    auto keysTo = [&](int64_t end) {
        std::vector<ReplayKey> batch;
        while (k < keys.size() && keys[k].poll <= end && batch.size() < netMostKeysInBatch)
            batch.push_back(keys[k++]);
        return batch;
    };
    // One round for each turn that ended in a hand-over and one for the open turn. With hand-overs
    // after 10 and 25 and a log decided to 40, the turns end at 10, 25 and 40. A side with one
    // hand-over and horizon 15 gets a message up to 25 with the hand-over, then one up to 40.
    for (size_t segment = 0; segment <= passes.size(); ++segment) {
        const bool handOver = segment < passes.size();
        const int64_t end = handOver ? passes[segment] : decidedTo;
        if (int64_t(segment) < passesHeld || (!handOver && end <= horizon)) {
            // Held already: applied here only for the running hash.
            for (std::vector<ReplayKey> held = keysTo(end); !held.empty(); held = keysTo(end))
                again.apply(again.floor(), held.back().poll, false, held);
            // Moves the horizon to the end of the turn and passes the keyboard, which the keys
            // alone do not do; without it the next turn would be applied for the wrong side.
            again.apply(again.floor(), end, handOver, {});
            continue;
        }
        if (int64_t(segment) == passesHeld && horizon > again.horizon() && horizon <= end)
            for (std::vector<ReplayKey> held = keysTo(horizon); !held.empty(); held = keysTo(horizon))
                again.apply(again.floor(), horizon, false, held);
        // Runs at least once, since a turn without keys still has a horizon and perhaps a
        // hand-over to tell.
        do {
            NetMessage m;
            m.kind = NetKind::Keys;
            m.keys = keysTo(end);
            const bool whole = k == keys.size() || keys[k].poll > end;
            // Nothing new after the last hand-over: the other side decides from there.
            if (whole && !handOver && m.keys.empty() && end == again.horizon())
                break;
            // A batch cut short by the limit reaches only to its own last key and carries no
            // hand-over. A turn of 3000 keys goes out as 2048 and then 952, and the second message
            // has the turn's end and its hand-over.
            m.horizon = whole ? end : m.keys.back().poll;
            m.handOver = whole && handOver;
            // Applied before the hash is taken, so that the message carries the hash the receiver
            // should have after it.
            again.apply(again.floor(), m.horizon, m.handOver, m.keys);
            m.logHash = again.hash();
            out.push_back(std::move(m));
            if (whole)
                break;
        } while (true);
    }
    return out;
}

// Checks the whole batch first and changes the log only afterwards, so a refusal halfway through
// the keys leaves nothing behind.
std::string NetLog::apply(NetSide by, int64_t horizon, bool handOver, const std::vector<ReplayKey>& keys)
{
    if (by != holder)
        return std::string("keys from the ") + netSideName(by) + ", while the " + netSideName(holder) +
               " holds the keyboard";
    // The same horizon again is allowed: the holder can pass the keyboard on without deciding a
    // further poll.
    if (horizon < decidedTo)
        return "the horizon went back from poll " + std::to_string(decidedTo) + " to " + std::to_string(horizon);
    int64_t last = decidedTo;
    for (const ReplayKey& k : keys) {
        // With the log decided to 10 and a horizon of 20, polls 11 to 20 are open: a key at 10
        // would rewrite a decided poll and one at 21 lies beyond the batch.
        if (k.poll <= last || k.poll > horizon)
            return "a key at poll " + std::to_string(k.poll) + ", not between poll " + std::to_string(last) +
                   " and the horizon " + std::to_string(horizon);
        const std::string refused = netRefusedKey(k.key);
        if (!refused.empty())
            return refused + " (poll " + std::to_string(k.poll) + ")";
        last = k.poll;
    }
    for (const ReplayKey& k : keys) {
        decided.push_back(k);
        // The entry has the form of a key line in a Keys message. Its text is part of the hash, so
        // every side must build it alike.
        running = mixed(running, std::to_string(k.poll) + " " + keyName(k.key));
    }
    // Moves even when the batch has no keys: the polls up to it are then decided as having none.
    // The running hash does not take in this step.
    decidedTo = horizon;
    if (handOver) {
        passes.push_back(horizon);
        running = mixed(running, "handover " + std::to_string(horizon));
        // Goes back and forth between host and guest, so a watcher never becomes the holder and
        // its keys are refused at the top.
        holder = holder == NetSide::Host ? NetSide::Guest : NetSide::Host;
    }
    return "";
}

std::string netRefusedKey(const std::string& key)
{
    // A key without a name could be written neither in a Keys message nor into the hash. readKeys
    // does not call this function, so Tab or F10 from the other side is stopped in NetLog::apply.
    if (key.empty() || keyName(key).empty())
        return "a key no replay can hold";
    if (key == "\t")
        return "Tab, which stays on its own machine";
    if (key == extendedKey(Key::F10))
        return "F10, which a network game does not offer";
    return "";
}
