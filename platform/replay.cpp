// Replay files, read and written line by line, and the recorder and player behind pollKey.
#include "platform/replay.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "kessomar2_version.h"
#include "platform/key_names.h"
#include "platform/platform_state.h"

const char* programVersion()
{
    return kessVersion;
}

namespace {

const char* const magic = "kessomar2-replay";

std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string trimmed(const std::string& s)
{
    size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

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

std::optional<double> seconds(const std::string& text)
{
    if (text.empty() || text.size() > 32 || text.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// The shortest decimal that reads back to the same double.
std::string exactSeconds(double value)
{
    char buffer[64];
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
    if (token.size() >= 2 && token.front() == '\'' && token.back() == '\'' && token != "''") {
        if (token.size() == 3)
            return token.substr(1, 1);
        why = "one key to a line, not " + token;
        return std::nullopt;
    }
    if (auto key = keyFromName(token))
        return key;
    why = "unknown key " + token;
    return std::nullopt;
}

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

std::string lowerCase(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

std::string headerLines(const ReplayStart& start)
{
    std::string text = std::string(magic) + " format " + std::to_string(replayFormatVersion) +
                       " program " + programVersion() + "\n";
    text += "# A Kessomar II game: the time of day and settings file it began with, then each\n"
            "# key as POLL KEY (about 91 keyboard polls a second), and where the run ended.\n";
    text += "time " + formatTimeOfDay(start.timeOfDay) + "\n";
    text += "settings " + (start.settings ? quoteBytes(*start.settings) : std::string("none")) + "\n";
    text += "title " + (start.titleSha256.empty() ? std::string("none") : start.titleSha256) + "\n";
    return text;
}

std::string keyLine(const ReplayKey& k)
{
    const std::string name = keyName(k.key);
    // Hosts hand out one character or NUL and a scan code; anything else has no name.
    if (name.empty())
        return "# poll " + std::to_string(k.poll) + ": a key string no replay can hold\n";
    return std::to_string(k.poll) + " " + name + "\n";
}

std::string endLine(const ReplayEnd& end)
{
    return "end " + std::to_string(end.polls) + " " + exactSeconds(end.time) +
           (end.gameEnded ? " ended\n" : " stopped\n");
}

// The one recorder and the one player of the running program.
FILE* recording = nullptr;
bool recordingFailed = false;
Replay playing;
bool isPlaying = false;
size_t nextKey = 0;
int64_t polls = 0;

void writeRecording(const std::string& text)
{
    if (!recording)
        return;
    if (std::fputs(text.c_str(), recording) < 0 || std::fflush(recording) != 0)
        recordingFailed = true;
}

}  // namespace

std::string formatTimeOfDay(double secondsOfDay)
{
    const int hours = int(secondsOfDay / 3600);
    const int minutes = int((secondsOfDay - hours * 3600.0) / 60);
    const double rest = secondsOfDay - hours * 3600.0 - minutes * 60.0;
    std::string text;
    for (int decimals = 2; decimals <= 17; ++decimals) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%0*.*f", hours, minutes, decimals + 3, decimals, rest);
        text = buffer;
        if (parseTimeOfDay(text) == secondsOfDay)
            break;
    }
    return text;
}

std::optional<double> parseTimeOfDay(const std::string& text)
{
    // H:MM:SS or HH:MM:SS, then an optional fraction; short enough to read at a glance.
    if (text.size() > 32)
        return std::nullopt;
    size_t colon1 = text.find(':');
    if (colon1 == std::string::npos || colon1 < 1 || colon1 > 2)
        return std::nullopt;
    if (text.size() < colon1 + 6 || text[colon1 + 3] != ':')
        return std::nullopt;
    const std::string h = text.substr(0, colon1), m = text.substr(colon1 + 1, 2);
    const std::string s = text.substr(colon1 + 4);
    auto digits = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    const size_t point = s.find('.');
    const std::string whole = s.substr(0, point);
    if (!digits(h) || !digits(m) || whole.size() != 2 || !digits(whole))
        return std::nullopt;
    if (point != std::string::npos && !digits(s.substr(point + 1)))
        return std::nullopt;
    const int hours = std::stoi(h), minutes = std::stoi(m);
    const double secs = std::strtod(s.c_str(), nullptr);
    if (hours > 23 || minutes > 59 || secs >= 60)
        return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + secs;
}

std::string quoteBytes(const std::string& bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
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
    if (text.size() < 2 || text.front() != '"' || text.back() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        unsigned char c = text[i];
        if (c == '"' || c < 0x20 || c >= 0x7F)
            return std::nullopt;
        if (c != '\\') {
            out += char(c);
            continue;
        }
        if (++i + 1 >= text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'x': {
            int high = i + 2 < text.size() - 1 ? hexDigit(text[i + 1]) : -1;
            int low = high >= 0 ? hexDigit(text[i + 2]) : -1;
            if (low < 0)
                return std::nullopt;
            out += char(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return out;
}

ReplayParse parseReplay(const std::string& text)
{
    ReplayParse result;
    Replay& r = result.replay;
    enum Expect { Header, Time, Settings, Title, Keys, AfterEnd } expect = Header;
    static const char* const missing[] = {"header", "time", "settings", "title"};
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        result.error = "line " + std::to_string(lineNumber) + ": " + why;
        result.replay = Replay{};
        return result;
    };

    size_t at = 0;
    while (at < text.size()) {
        ++lineNumber;
        size_t newline = text.find('\n', at);
        if (newline == std::string::npos)
            return fail("the line has no end: the file is cut short");
        std::string line = text.substr(at, newline - at);
        at = newline + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        line = trimmed(line);
        if (line.empty() || line[0] == '#')
            continue;
        const std::vector<std::string> w = words(line);
        const std::string rest = trimmed(line.substr(w[0].size()));

        switch (expect) {
        case Header: {
            if (w[0] != magic)
                return fail("not a Kessomar II replay (the first line should begin with " + std::string(magic) + ")");
            std::optional<int64_t> format = w.size() >= 3 && w[1] == "format" ? wholeNumber(w[2]) : std::nullopt;
            if (!format)
                return fail("the header should read: " + std::string(magic) + " format N program VERSION");
            if (*format != replayFormatVersion)
                return fail("replay format " + w[2] + " is not known here (this program reads format " +
                            std::to_string(replayFormatVersion) + ")");
            if (w.size() != 5 || w[3] != "program")
                return fail("the header should read: " + std::string(magic) + " format N program VERSION");
            r.formatVersion = int(*format);
            r.programVersion = w[4];
            expect = Time;
            continue;
        }
        case Time: {
            std::optional<double> t = w[0] == "time" && w.size() == 2 ? parseTimeOfDay(w[1]) : std::nullopt;
            if (!t)
                return fail("expected the time of day at the start: time HH:MM:SS.ss");
            r.start.timeOfDay = *t;
            expect = Settings;
            continue;
        }
        case Settings: {
            if (w[0] != "settings")
                return fail("expected the settings line: settings none, or settings \"BYTES\"");
            if (rest == "none") {
                r.start.settings.reset();
            } else if (auto bytes = unquoteBytes(rest)) {
                r.start.settings = *bytes;
            } else {
                return fail("the settings are not a quoted string with \\\\ \\\" \\r \\n \\t \\xHH escapes");
            }
            expect = Title;
            continue;
        }
        case Title: {
            if (w[0] != "title" || w.size() != 2 || (w[1] != "none" && !isDigest(w[1])))
                return fail("expected the title picture's digest: title SHA256 (64 hex digits), or title none");
            r.start.titleSha256 = w[1] == "none" ? "" : lowerCase(w[1]);
            expect = Keys;
            continue;
        }
        case Keys: {
            if (w[0] == "end") {
                const bool form = w.size() == 4 && (w[3] == "ended" || w[3] == "stopped");
                std::optional<int64_t> endPolls = form ? wholeNumber(w[1]) : std::nullopt;
                std::optional<double> endTime = form ? seconds(w[2]) : std::nullopt;
                if (!endPolls || !endTime)
                    return fail("the end line should read: end POLLS SECONDS ended|stopped");
                if (!r.keys.empty() && *endPolls < r.keys.back().poll)
                    return fail("the run ends at poll " + w[1] + ", before its last key");
                r.end = ReplayEnd{*endPolls, *endTime, w[3] == "ended"};
                expect = AfterEnd;
                continue;
            }
            std::optional<int64_t> poll = wholeNumber(w[0]);
            if (!poll || *poll < 1)
                return fail("expected a key line (POLL KEY) or the end line, found " + w[0]);
            if (!r.keys.empty() && *poll <= r.keys.back().poll)
                return fail("poll " + w[0] + " does not come after poll " + std::to_string(r.keys.back().poll));
            if (w.size() != 2)
                return fail(w.size() < 2 ? "poll " + w[0] + " has no key" : "one key to a line");
            std::string why;
            std::optional<std::string> key = oneKey(w[1], why);
            if (!key)
                return fail(why);
            r.keys.push_back({*poll, *key});
            continue;
        }
        case AfterEnd:
            return fail("nothing but comments may follow the end line");
        }
    }
    if (expect < Keys) {
        ++lineNumber;
        if (expect == Header)
            return fail("no replay in the file (it has no " + std::string(magic) + " line)");
        return fail(std::string("the file ends before its ") + missing[expect] + " line: it is cut short");
    }
    return result;
}

ReplayParse loadReplay(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ReplayParse result;
        result.error = "cannot read " + path;
        return result;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ReplayParse result = parseReplay(text);
    if (!result.error.empty())
        result.error = path + " " + result.error;
    return result;
}

std::string formatReplay(const Replay& replay)
{
    std::string text = headerLines(replay.start);
    for (const ReplayKey& k : replay.keys)
        text += keyLine(k);
    if (replay.end)
        text += endLine(*replay.end);
    return text;
}

void resetReplayState()
{
    if (recording)
        std::fclose(recording);
    recording = nullptr;
    recordingFailed = false;
    playing = Replay{};
    isPlaying = false;
    nextKey = 0;
    polls = 0;
}

bool startRecording(const std::string& path, const ReplayStart& start, std::string& error)
{
    if (recording)
        std::fclose(recording);
    recordingFailed = false;
    recording = std::fopen(path.c_str(), "wb");
    if (!recording) {
        error = "cannot write " + path;
        return false;
    }
    writeRecording(headerLines(start));
    if (recordingFailed)
        error = "cannot write " + path;
    return !recordingFailed;
}

bool finishRecording(double clockSeconds, bool gameEnded, std::string& error)
{
    if (!recording)
        return true;
    writeRecording(endLine({polls, clockSeconds, gameEnded}));
    bool good = std::fclose(recording) == 0 && !recordingFailed;
    recording = nullptr;
    recordingFailed = false;
    if (!good)
        error = "the recording could not be written in full";
    return good;
}

void noteInRecording(const std::string& text)
{
    writeRecording("# " + text + "\n");
}

void startPlayback(const Replay& replay)
{
    playing = replay;
    nextKey = 0;
    isPlaying = true;
}

bool replayPlaying()
{
    return isPlaying;
}

int64_t replayPolls()
{
    return polls;
}

std::string replayPoll(const std::string& hostKey)
{
    ++polls;
    std::string key = hostKey;
    if (isPlaying) {
        key.clear();
        if (nextKey < playing.keys.size() && playing.keys[nextKey].poll == polls)
            key = playing.keys[nextKey++].key;
        if (nextKey == playing.keys.size() && (!playing.end || polls >= playing.end->polls))
            isPlaying = false;
    }
    if (!key.empty())
        writeRecording(keyLine({polls, key}));
    return key;
}
