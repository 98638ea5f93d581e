// Reading key scripts: key names, single characters, quoted text, waits and snapshots.
#include "platform/key_script.h"

#include <cctype>
#include <cstdlib>

#include "platform/key_names.h"
#include "platform/shown_text.h"

std::optional<double> parseSeconds(const std::string& text, double most)
{
    // strtod alone would take "inf", "nan" and hex; only digits, a point and an exponent.
    if (text.empty() || text.size() > 32 ||
        text.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return std::nullopt;
    char* rest = nullptr;
    const double seconds = std::strtod(text.c_str(), &rest);
    // Text left over refuses "1e" and "1-2". The range test is written as a negation so that a NaN
    // would fail it too.
    if (*rest != '\0' || !(seconds >= 0 && seconds <= most))
        return std::nullopt;
    return seconds;
}

// Reads one item per round and stops at the first error. fail empties the tokens, so a caller gets
// the whole script or none of it.
KeyScriptParse parseKeyScript(const std::string& text, bool comments)
{
    KeyScriptParse result;
    size_t i = 0;
    auto fail = [&](const std::string& why) {
        result.error = why;
        result.tokens.clear();
        return result;
    };
    while (i < text.size()) {
        if (std::isspace((unsigned char)text[i])) {
            ++i;
            continue;
        }
        if (comments && text[i] == '#') {
            // Leaves i on the line end, which the next round skips as whitespace.
            i = text.find('\n', i);
            if (i == std::string::npos)
                break;
            continue;
        }
        // A quote opens text only where an item starts; inside a bare word it is part of the name.
        if (text[i] == '\'') {
            size_t close = text.find('\'', i + 1);
            if (close == std::string::npos)
                return fail("unterminated quoted text in key script");
            if (close == i + 1) {   // '' alone types the apostrophe
                result.tokens.push_back({KeyToken::Key, "'", 0, ""});
                i = close + 1;
                continue;
            }
            // One Key token per byte, with spaces, line ends and # taken literally. An apostrophe
            // needs an item of its own: 'it' '' 's' types it's.
            for (size_t k = i + 1; k < close; ++k)
                result.tokens.push_back({KeyToken::Key, std::string(1, text[k]), 0, ""});
            i = close + 1;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !std::isspace((unsigned char)text[end]))
            ++end;
        std::string token = text.substr(i, end - i);
        i = end;
        if (token.rfind("wait:", 0) == 0) {
            std::optional<double> seconds = parseSeconds(token.substr(5));
            if (!seconds)
                return fail("bad wait in key script (0 to 86400 seconds): " + quotedValue(token));
            result.tokens.push_back({KeyToken::Wait, "", *seconds, ""});
        } else if (token.rfind("shot:", 0) == 0 && token.size() > 5) {
            // A bare "shot:" does not get here: it falls through to keyFromName and is reported as
            // an unknown key. The same goes for "state:".
            result.tokens.push_back({KeyToken::Shot, "", 0, token.substr(5)});
        } else if (token.rfind("state:", 0) == 0 && token.size() > 6) {
            result.tokens.push_back({KeyToken::State, "", 0, token.substr(6)});
        } else if (auto key = keyFromName(token)) {
            result.tokens.push_back({KeyToken::Key, *key, 0, ""});
        } else {
            return fail("unknown key in key script: " + quotedValue(token));
        }
    }
    return result;
}

void KeyScriptPlayer::start(const KeyScript& tokens)
{
    script = tokens;
    nextToken = 0;
    // Negative means that no wait is running.
    waitUntil = -1;
}

// Hands out the next token that is not a wait, or null while a wait runs or when the script is
// over. The pointer leads into script, so it must not be kept across another start.
const KeyToken* KeyScriptPlayer::next(double now)
{
    while (nextToken < script.size()) {
        const KeyToken& token = script[nextToken];
        if (token.kind != KeyToken::Wait) {
            ++nextToken;
            return &token;
        }
        // A wait counts from the poll that first reaches it. With wait:2 reached at 10, polls
        // before 12 get null, and the first one at 12 or later goes straight on to the following
        // token.
        if (waitUntil < 0)
            waitUntil = now + token.seconds;
        if (now < waitUntil)
            return nullptr;
        waitUntil = -1;
        ++nextToken;
    }
    return nullptr;
}

// While the script runs its answer stands even when it is "", so typed is asked only after the
// script has ended.
std::string ScriptedKeyboard::take(double now)
{
    if (std::optional<std::string> key = script.keyFor(now))
        return *key;
    return typed.take();
}

// Nothing means the script is over; "" means it is still running but has no key for this poll.
std::optional<std::string> KeyScriptPlayer::keyFor(double now)
{
    if (finished())
        return std::nullopt;
    const KeyToken* token = next(now);
    // Checked again because next may have just used up a wait at the end of the script.
    if (!token && finished())
        return std::nullopt;
    // Shot and State tokens carry an empty key, so here each takes up one poll without typing
    // anything.
    return token ? token->key : "";
}
