// Replay files: the reader, one function per kind of line over a file read line by line,
// and the writer of the same lines.
#include "platform/replay_format.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string_view>
#include <sys/stat.h>

#include "kessomar2_version.h"
#include "platform/key_names.h"
#include "platform/key_script.h"   // parseSeconds
#include "platform/shown_text.h"

// Reads replay text into a Replay and writes a Replay back as the same lines. Text from memory or
// from a file goes line by line through readLine, which hands each line to the reader for the kind
// now expected; that reader checks it, stores its part in the shared Reading and, unless it was a
// key, moves the expectation on. The first refused line ends the reading with an error that
// carries its number. The header lines must come first and in a fixed order, which the writers
// keep to.
const char* programVersion()
{
    return kessVersion;
}

namespace {

const char* const magic = "kessomar2-replay";
// One notion of blank for splitting a line into words and for trimming it: a stray \r,
// \v or \f is a blank like a space.
const char* const blanks = " \t\r\v\f";

// Once a first non-blank is found, the search from the end finds one too, so the length cannot
// wrap. A line of blanks gives an empty view.
std::string_view trimmed(std::string_view s)
{
    const size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> words(std::string_view line)
{
    std::vector<std::string> out;
    for (size_t at = line.find_first_not_of(blanks); at != std::string_view::npos;
         at = line.find_first_not_of(blanks, at)) {
        // The last word has no blank after it: the search then gives npos, which min brings back
        // to the line's length.
        const size_t end = std::min(line.find_first_of(blanks, at), line.size());
        out.emplace_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// Digits only, and at most 15 of them, which an int64_t holds with room to spare. The check of the
// end pointer refuses a number with something behind it, such as 12x.
std::optional<int64_t> wholeNumber(const std::string& text)
{
    int64_t value = 0;
    if (text.empty() || text.size() > 15 || text[0] == '-' || text[0] == '+')
        return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The shortest decimal that reads back to the same double.
std::string exactSeconds(double value)
{
    char buffer[64];
    // 17 significant digits are enough for any finite double, so the last try succeeds if no
    // shorter one did. 12.25 fails as 12 and 12.2 and stops at four digits.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    return buffer;
}

// A key token as a key script writes one key: a name, a character, or 'c'.
std::optional<std::string> oneKey(const std::string& token, std::string& why)
{
    // 'a' gives the character between the quotes, and so does ''' for the quote itself. 'ab' would
    // be several keys and is refused, while an empty pair goes on to the name lookup.
    if (token.size() >= 2 && token.front() == '\'' && token.back() == '\'' && token != "''") {
        if (token.size() == 3)
            return token.substr(1, 1);
        why = "one key to a line, not " + shownText(token);
        return std::nullopt;
    }
    if (auto key = keyFromName(token))
        return key;
    why = "unknown key " + shownText(token);
    return std::nullopt;
}

// The digit's value from 0 to 15, or -1 for any other character, which isDigest and unquoteBytes
// test for.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDigest(const std::string& s)
{
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (hexDigit(c) < 0)
            return false;
    return true;
}

// Changes A to Z alone, whatever the locale, which is all that hex digits need.
std::string lowerCase(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The reader: the lines come in order, each kind read by a function of its own that
// says why the line does not read ("" when it does) and moves on to the next kind.
enum class Expect { Header, Time, Settings, Title, Keys, AfterEnd };

// What the line readers share. The stage in expect only moves forward, and error stays empty until
// fail fills it; result goes by that to decide whether the replay is handed out.
struct Reading {
    Replay replay;
    Expect expect = Expect::Header;
    // Counts blank and comment lines too, from 1, so that a message points at the line an editor
    // shows.
    int lineNumber = 0;
    std::string error;
};

// A line split into words, and what follows the first word, trimmed.
struct Words {
    std::vector<std::string> w;
    // The settings string may have blanks inside, which splitting into words would lose, so
    // readSettings takes it from here.
    std::string rest;
};

const std::string headerForm = "the header should read: " + std::string(magic) + " format N program VERSION";

std::string readHeader(Reading& r, const Words& line)
{
    const std::vector<std::string>& w = line.w;
    if (w[0] != magic)
        return "not a Kessomar II replay (the first line should begin with " + std::string(magic) + ")";
    std::optional<int64_t> format = w.size() >= 3 && w[1] == "format" ? wholeNumber(w[2]) : std::nullopt;
    if (!format)
        return headerForm;
    // Tested before the rest of the header, since another format may have other words after its
    // number: such a file is told that its format is unknown, not that its header is malformed.
    if (*format != replayFormatVersion)
        return "replay format " + w[2] + " is not known here (this program reads format " +
               std::to_string(replayFormatVersion) + ")";
    if (w.size() != 5 || w[3] != "program")
        return headerForm;
    r.replay.formatVersion = int(*format);
    // Kept but not compared with this program's version, so a replay made by another version still
    // reads.
    r.replay.programVersion = w[4];
    r.expect = Expect::Time;
    return "";
}

std::string readTime(Reading& r, const Words& line)
{
    std::optional<double> t = line.w[0] == "time" && line.w.size() == 2 ? parseTimeOfDay(line.w[1]) : std::nullopt;
    if (!t)
        return "expected the time of day at the start: time HH:MM:SS.ss";
    r.replay.start.timeOfDay = *t;
    r.expect = Expect::Settings;
    return "";
}

std::string readSettings(Reading& r, const Words& line)
{
    if (line.w[0] != "settings")
        return "expected the settings line: settings none, or settings \"BYTES\"";
    // No settings file and an empty one are different starts: none clears the optional, while a
    // pair of quotes with nothing between them gives an empty string.
    if (line.rest == "none") {
        r.replay.start.settings.reset();
    } else if (auto bytes = unquoteBytes(line.rest)) {
        // The limit counts the bytes after unquoting, so an escape such as \x00 counts as one.
        // startRecording holds its settings to the same limit.
        if (bytes->size() > largestReplaySettings)
            return "the settings are longer than " + std::to_string(largestReplaySettings / 1024) +
                   " KiB (a settings file is four short lines)";
        r.replay.start.settings = std::move(*bytes);
    } else {
        return "the settings are not a quoted string with \\\\ \\\" \\r \\n \\t \\xHH escapes";
    }
    r.expect = Expect::Title;
    return "";
}

std::string readTitle(Reading& r, const Words& line)
{
    const std::vector<std::string>& w = line.w;
    if (w[0] != "title" || w.size() != 2 || (w[1] != "none" && !isDigest(w[1])))
        return "expected the title picture's digest: title SHA256 (64 hex digits), or title none";
    // An empty digest stands for none, and replayHeaderLines turns it back into that word. Digests
    // that differ only in case are stored alike.
    r.replay.start.titleSha256 = w[1] == "none" ? "" : lowerCase(w[1]);
    r.expect = Expect::Keys;
    return "";
}

const std::string longestPlay = "a week of play (at most " + std::to_string(mostReplayPolls) + " polls and " +
                              std::to_string(int(longestReplaySeconds)) + " seconds)";

std::string readKey(Reading& r, const Words& line)
{
    const std::vector<std::string>& w = line.w;
    std::vector<ReplayKey>& keys = r.replay.keys;
    std::optional<int64_t> poll = wholeNumber(w[0]);
    // replayPoll counts a poll before it looks for a key, so the first poll is 1 and a key at 0
    // would never be handed out.
    if (!poll || *poll < 1)
        return "expected a key line (POLL KEY) or the end line, found " + shownText(w[0]);
    // Polls must strictly rise. replayPoll compares only the next key with the current poll, so a
    // key whose poll had already passed would never match and would hold up every key behind it.
    if (!keys.empty() && *poll <= keys.back().poll)
        return "poll " + w[0] + " does not come after poll " + std::to_string(keys.back().poll);
    if (*poll > mostReplayPolls)
        return "poll " + w[0] + " is beyond " + longestPlay;
    if (w.size() != 2)
        return w.size() < 2 ? "poll " + w[0] + " has no key" : "one key to a line";
    std::string why;
    std::optional<std::string> key = oneKey(w[1], why);
    if (!key)
        return why;
    keys.push_back({*poll, std::move(*key)});
    return "";
}

std::string readEnd(Reading& r, const Words& line)
{
    const std::vector<std::string>& w = line.w;
    const bool form = w.size() == 4 && (w[3] == "ended" || w[3] == "stopped");
    // The words are looked at only when the form is right; with fewer than four of them w[1] or
    // w[2] might not exist.
    std::optional<int64_t> polls = form ? wholeNumber(w[1]) : std::nullopt;
    // Any finite number of seconds reads; beyond a week is refused below, saying so.
    std::optional<double> time = form ? parseSeconds(w[2], std::numeric_limits<double>::max()) : std::nullopt;
    if (!polls || !time)
        return "the end line should read: end POLLS SECONDS ended|stopped";
    // The run may end at the very poll of its last key: after a key at 120, end 120 reads and end
    // 119 does not.
    if (!r.replay.keys.empty() && *polls < r.replay.keys.back().poll)
        return "the run ends at poll " + w[1] + ", before its last key";
    // Both limits are themselves allowed. replayPoll cuts an overlong recording down to just these
    // values, so the end line it writes still reads.
    if (*polls > mostReplayPolls || *time > longestReplaySeconds)
        return "the run ends at poll " + w[1] + " after " + w[2] + " seconds, beyond " + longestPlay;
    r.replay.end = ReplayEnd{*polls, *time, w[3] == "ended"};
    r.expect = Expect::AfterEnd;
    return "";
}

std::string readLineOfItsKind(Reading& r, const Words& line)
{
    switch (r.expect) {
    case Expect::Header: return readHeader(r, line);
    case Expect::Time: return readTime(r, line);
    case Expect::Settings: return readSettings(r, line);
    case Expect::Title: return readTitle(r, line);
    // The one stage that takes many lines: readKey leaves expect as it is, and only an end line
    // moves it on. Without one, the replay's end stays unset.
    case Expect::Keys: return line.w[0] == "end" ? readEnd(r, line) : readKey(r, line);
    case Expect::AfterEnd: break;
    }
    return "nothing but comments may follow the end line";
}

// Returns false in every case, so that a caller can record the reason and give up in one
// statement.
bool fail(Reading& r, const std::string& why)
{
    r.error = "line " + std::to_string(r.lineNumber) + ": " + why;
    return false;
}

// One line, without its line end. A last line that has no end (complete false) is a
// recording cut short where it was being written: among the keys it is left out, and
// the rest plays. False when the line does not read.
bool readLine(Reading& r, std::string_view text, bool complete = true)
{
    ++r.lineNumber;
    // LineReader keeps one character more than the limit so that this test can tell an overlong
    // line. Blanks and comments count towards the length, as nothing is trimmed yet.
    if (text.size() > longestReplayLine)
        return fail(r, "the line is longer than " + std::to_string(longestReplayLine) + " characters");
    const std::string_view line = trimmed(text);
    // Comes before the test for a cut line, so a last comment without a line end does no harm, and
    // comments may stand anywhere, even before the header or after the end.
    if (line.empty() || line[0] == '#')
        return true;
    if (!complete) {
        // Even a last line that looks whole is left out, an end line too, because the beginning of
        // a line can read as something else. A cut header line cannot be done without and is
        // refused.
        if (r.expect != Expect::Keys)
            return fail(r, "the line has no end: the file is cut short");
        r.replay.cutLine = r.lineNumber;
        return true;
    }
    // The line is trimmed and not empty, so there is at least one word, and the readers may use
    // w[0] without asking. That word also starts the line, so skipping its length leaves the rest.
    Words split{words(line), ""};
    split.rest = std::string(trimmed(line.substr(split.w[0].size())));
    const std::string why = readLineOfItsKind(r, split);
    return why.empty() || fail(r, why);
}

// After the last line: the header lines must all have come.
bool readEndOfFile(Reading& r)
{
    // Indexed by Expect, so the names must stay in the order of its first four values; the
    // comparison below leans on that order as well.
    static const char* const missing[] = {"header", "time", "settings", "title"};
    if (r.expect >= Expect::Keys)
        return true;
    ++r.lineNumber;
    if (r.expect == Expect::Header)
        return fail(r, "no replay in the file (it has no " + std::string(magic) + " line)");
    return fail(r, std::string("the file ends before its ") + missing[int(r.expect)] + " line: it is cut short");
}

// Hands out either a replay or an error. A replay read only in part stays behind, and r is used up
// afterwards.
ReplayParse result(Reading& r)
{
    ReplayParse parse;
    if (r.error.empty())
        parse.replay = std::move(r.replay);
    parse.error = std::move(r.error);
    return parse;
}

ReplayParse outOfMemory(const std::string& what)
{
    ReplayParse parse;
    parse.error = "not enough memory to read " + what;
    parse.outOfMemory = true;
    return parse;
}

// Lines of a file, each at most longestReplayLine + 1 characters kept (a longer one
// is refused anyway), read a block at a time.
class LineReader {
public:
    // The file is only borrowed: loadReplay opens it and closes it.
    explicit LineReader(std::FILE* file) : file(file) {}
    // The next line without its line end; complete is false for a last line without one.
    bool next(std::string& line, bool& complete)
    {
        line.clear();
        for (;;) {
            // A line that runs over the end of a block is put together in several rounds, each
            // adding its piece to what line already holds.
            if (at == filled && !refill())
                break;
            const char* start = buffer + at;
            const void* newline = std::memchr(start, '\n', filled - at);
            const size_t n = newline ? size_t(static_cast<const char*>(newline) - start) : filled - at;
            if (line.size() <= longestReplayLine)
                line.append(start, std::min(n, longestReplayLine + 1 - line.size()));
            at += n;
            // A line over the limit is refused as it stands: its rest is never read (a
            // file without line ends, /dev/zero, would never end).
            if (newline || line.size() > longestReplayLine) {
                at += newline ? 1 : 0;
                // An overlong line may be marked incomplete though the file goes on; readLine
                // tests the length first, so it is still refused for its length.
                complete = newline != nullptr;
                return true;
            }
        }
        // What is left at the end of the file is a line without a line end. After a final newline
        // nothing is left, so no extra empty line is reported.
        complete = false;
        return !line.empty();
    }
    // next treats a read error like the end of the file, so this has to be asked once the loop is
    // over.
    bool failed() const { return std::ferror(file) != 0; }

private:
    bool refill()
    {
        at = 0;
        filled = std::fread(buffer, 1, sizeof buffer, file);
        return filled > 0;
    }
    std::FILE* file;
    char buffer[65536];
    size_t at = 0, filled = 0;
};

ReplayParse readFile(std::FILE* file, const std::string& path)
{
    Reading r;
    LineReader lines(file);
    std::string line;
    bool complete = true, good = true;
    while (good && lines.next(line, complete))
        good = readLine(r, line, complete);
    // Asked before readEndOfFile, which would otherwise blame a missing header line on a read that
    // broke off. A line already refused keeps its own message.
    if (good && lines.failed())
        return ReplayParse{{}, "cannot read " + shownText(path, 200) + ": " + std::strerror(errno)};
    if (good)
        readEndOfFile(r);
    ReplayParse parse = result(r);
    // The message then reads as the path, the line number and the reason.
    if (!parse.error.empty())
        parse.error = shownText(path, 200) + " " + parse.error;
    return parse;
}

}  // namespace

ReplayParse parseReplay(const std::string& text)
{
    try {
        Reading r;
        const std::string_view all(text);
        size_t at = 0;
        bool good = true;
        while (good && at < all.size()) {
            const size_t newline = all.find('\n', at);
            const bool complete = newline != std::string_view::npos;
            const size_t end = complete ? newline : all.size();
            good = readLine(r, all.substr(at, end - at), complete);
            // Steps over the newline, or past the end of the text after a last line without one;
            // either way the loop test holds. As with LineReader, a final newline adds no empty
            // line.
            at = end + 1;
        }
        if (good)
            readEndOfFile(r);
        return result(r);
    } catch (const std::bad_alloc&) {
        return outOfMemory("the replay");
    }
}

ReplayParse loadReplay(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        // Windows opens no folder at all: say so as below.
        const int why = errno;
        // With an error_code the check reports failure without throwing. errno was saved first,
        // since the check may change it.
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(path, ec);
        return ReplayParse{{}, "cannot read " + shownText(path, 200) + ": " +
                                   (folder ? "it is a folder, not a replay file" : std::strerror(why))};
    }
    struct stat st;
    // On Linux fopen does open a folder for reading and only the read fails, so it is looked for
    // here to give the clearer message.
    if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        return ReplayParse{{}, "cannot read " + shownText(path, 200) + ": it is a folder, not a replay file"};
    }
    ReplayParse parse;
    // Caught here rather than left to the caller, so that the file is closed on this way out too.
    try {
        parse = readFile(file, path);
    } catch (const std::bad_alloc&) {
        parse = outOfMemory(path);
    }
    std::fclose(file);
    return parse;
}

std::string replayHeaderLines(const ReplayStart& start)
{
    // The lines must come in the order of Expect, or the reader refuses the file. The two comment
    // lines are skipped on reading.
    std::string text = std::string(magic) + " format " + std::to_string(replayFormatVersion) +
                       " program " + programVersion() + "\n";
    text += "# A Kessomar II game: the time of day and settings file it began with, then each\n"
            "# key as POLL KEY (about 91 keyboard polls a second), and where the run ended.\n";
    text += "time " + formatTimeOfDay(start.timeOfDay) + "\n";
    // Quoting turns line ends into escapes, which keeps a settings file of several lines on this
    // one line.
    text += "settings " + (start.settings ? quoteBytes(*start.settings) : std::string("none")) + "\n";
    text += "title " + (start.titleSha256.empty() ? std::string("none") : start.titleSha256) + "\n";
    return text;
}

std::string replayKeyLine(const ReplayKey& k)
{
    const std::string name = keyName(k.key);
    // Hosts hand out one character or NUL and a scan code; anything else has no name.
    if (name.empty())
        return "# poll " + std::to_string(k.poll) + ": a key string no replay can hold\n";
    // A key without a name became a comment above, so the file still reads, without that key.
    return std::to_string(k.poll) + " " + name + "\n";
}

std::string replayEndLine(const ReplayEnd& end)
{
    // Four words, as readEnd wants them, for example: end 500 12.25 stopped. The seconds read back
    // to the same double.
    return "end " + std::to_string(end.polls) + " " + exactSeconds(end.time) +
           (end.gameEnded ? " ended\n" : " stopped\n");
}

std::string formatReplay(const Replay& replay)
{
    std::string text = replayHeaderLines(replay.start);
    for (const ReplayKey& k : replay.keys)
        text += replayKeyLine(k);
    // A replay without an end, such as one cut short, gets no end line here either, and the text
    // still reads.
    if (replay.end)
        text += replayEndLine(*replay.end);
    return text;
}

std::string quoteBytes(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    // Unsigned, because a byte from 0x80 up could be negative as a plain char and c >> 4 would
    // then index outside hex. Byte 0xE9 comes out as \xe9.
    for (unsigned char c : bytes) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c >= 0x20 && c < 0x7F) {
                out += char(c);
            } else {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
    }
    return out + "\"";
}

std::optional<std::string> unquoteBytes(const std::string& text)
{
    // The length test keeps a lone quote from serving as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        unsigned char c = text[i];
        // A bare quote inside, a control character or a byte beyond ASCII is refused: quoteBytes
        // writes all of these as escapes.
        if (c == '"' || c < 0x20 || c >= 0x7F)
            return std::nullopt;
        if (c != '\\') {
            out += char(c);
            continue;
        }
        // A backslash right before the closing quote has nothing to escape, so the text "a\" is
        // refused.
        if (++i + 1 >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // Both digits must lie before the closing quote: "\x41" gives 4 * 16 + 1 = 65, the
            // letter A, while "\x4" is refused. The second digit is looked at only when the first
            // is good.
            int high = i + 2 < text.size() - 1 ? hexDigit(text[i + 1]) : -1;
            int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
            if (low < 0)
                return std::nullopt;
            out += char(high * 16 + low);
            // Leaves i on the second digit; the loop's own step then moves past it.
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}
