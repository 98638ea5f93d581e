// Values cut and escaped for messages (see shown_text.h).
#include "platform/shown_text.h"

#include <cstdio>

// Picks the cut point first and then escapes the bytes before it one at a time, so the limit
// counts input bytes and the escaped result can come out longer.
std::string shownText(const std::string& text, size_t limit)
{
    size_t end = text.size() <= limit ? text.size() : limit;
    // With limit 4 and "abc" plus a two-byte character, text[4] is a continuation byte, so end
    // falls to 3 and that character is dropped whole.
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;   // not in the middle of a character
    std::string shown;
    for (size_t i = 0; i < end; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += char(c);
        }
    }
    return end < text.size() ? shown + "..." : shown;
}

std::string quotedValue(const std::string& text, size_t limit)
{
    return "'" + shownText(text, limit) + "'";
}
