// Reading key scripts: key names, single characters, quoted text, waits and snapshots.
#include "hosts/headless/key_script.h"

#include <cctype>
#include <cstdlib>

#include "platform/key_names.h"

// Turns the text of a key script into tokens in one pass from left to right, with `i` at the first
// character not yet read. Quoted text gives one key per character; other words are tried as a
// wait, a snapshot and then a key name. The first bad word ends the pass with a reason and no
// tokens, so half a script is never handed out. Empty text is a good script without tokens.
KeyScriptParse parseKeyScript(const std::string& text)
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
        if (text[i] == '\'') {
            size_t close = text.find('\'', i + 1);
            if (close == std::string::npos)
                return fail("unterminated quoted text in key script");
            if (close == i + 1) {   // '' alone types the apostrophe
                result.tokens.push_back({KeyToken::Key, "'", 0, ""});
                i = close + 1;
                continue;
            }
            // Spaces inside the quotes are typed too: 'a b' gives three keys.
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
            char* rest = nullptr;
            double seconds = std::strtod(token.c_str() + 5, &rest);
            // strtod stops at the first character it cannot use, so "wait:1.5x" leaves "x" and is
            // refused. The negated comparison turns away NaN as well as negative numbers.
            if (token.size() == 5 || *rest != '\0' || !(seconds >= 0))
                return fail("bad wait in key script: " + token);
            result.tokens.push_back({KeyToken::Wait, "", seconds, ""});
        } else if (token.rfind("shot:", 0) == 0 && token.size() > 5) {
            result.tokens.push_back({KeyToken::Shot, "", 0, token.substr(5)});
        } else if (token.rfind("state:", 0) == 0 && token.size() > 6) {
            result.tokens.push_back({KeyToken::State, "", 0, token.substr(6)});
        } else if (auto key = keyFromName(token)) {
            result.tokens.push_back({KeyToken::Key, *key, 0, ""});
        } else {
            return fail("unknown key in key script: " + token);
        }
    }
    return result;
}
