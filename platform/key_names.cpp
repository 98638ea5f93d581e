// Key names both ways, for key scripts and replay files.
#include "platform/key_names.h"

#include <charconv>
#include <utility>

#include "platform/keyboard.h"

namespace {

// Both directions search this one table, so a key added here can be read and written alike. It is
// built on the first call and stays in place, so the pointer remains valid.
const std::pair<const char*, std::string>* namedKeys(size_t& count)
{
    // The keys are std::string because an extended key begins with NUL, which would end a C
    // string. Were a key listed twice, keyName would give the first name.
    static const std::pair<const char*, std::string> named[] = {
        {"Enter", Key::Enter}, {"Esc", Key::Esc}, {"Space", Key::Space}, {"Backspace", Key::Backspace},
        {"Tab", "\t"},
        {"F1", extendedKey(Key::F1)}, {"F2", extendedKey(Key::F2)}, {"F3", extendedKey(Key::F3)},
        {"F4", extendedKey(Key::F4)}, {"F5", extendedKey(Key::F5)}, {"F6", extendedKey(Key::F6)},
        {"F7", extendedKey(Key::F7)}, {"F8", extendedKey(Key::F8)}, {"F9", extendedKey(Key::F9)},
        {"F10", extendedKey(Key::F10)}, {"F11", extendedKey(Key::F11)},
        {"F12", extendedKey(Key::F12)}, {"Up", extendedKey(Key::Up)},
        {"Down", extendedKey(Key::Down)}, {"Left", extendedKey(Key::Left)},
        {"Right", extendedKey(Key::Right)}, {"Home", extendedKey(Key::Home)},
        {"End", extendedKey(Key::End)}, {"PgUp", extendedKey(Key::PgUp)},
        {"PgDn", extendedKey(Key::PgDn)}, {"Ins", extendedKey(Key::Ins)},
        {"Del", extendedKey(Key::Del)},
    };
    count = std::size(named);
    return named;
}

// A byte value 0..255 written in decimal after a prefix such as "char:".
std::optional<int> codeAfter(const std::string& name, const char* prefix)
{
    const std::string p = prefix;
    // One to three characters must follow the prefix, so "char:" alone and "char:0065" are both
    // refused.
    if (name.size() <= p.size() || name.size() > p.size() + 3 || name.compare(0, p.size(), p) != 0)
        return std::nullopt;
    int code = -1;
    const char* first = name.data() + p.size();
    const char* last = name.data() + name.size();
    auto [end, error] = std::from_chars(first, last, code);
    // from_chars stops at the first character that is no digit, so "6x" fails on end, while "-5"
    // and "300" parse and fail on the range.
    if (error != std::errc() || end != last || code < 0 || code > 255)
        return std::nullopt;
    return code;
}

}  // namespace

std::optional<std::string> keyFromName(const std::string& name)
{
    size_t count = 0;
    const auto* named = namedKeys(count);
    for (size_t i = 0; i < count; ++i)
        if (name == named[i].first)
            return named[i].second;
    // Any single byte names itself, digits included: "5" is the key 5, not a code.
    if (name.size() == 1)
        return name;
    if (name == "''")
        return "'";
    if (auto code = codeAfter(name, "char:"))
        return std::string(1, char(*code));
    if (auto code = codeAfter(name, "scan:"))
        return extendedKey(*code);
    return std::nullopt;
}

std::string keyName(const std::string& key)
{
    if (key.empty())
        return "";
    size_t count = 0;
    const auto* named = namedKeys(count);
    // The table comes first so that "\t" is written as Tab and not as char:9.
    for (size_t i = 0; i < count; ++i)
        if (key == named[i].second)
            return named[i].first;
    // Unsigned, so that a byte above 127 gives char:200 and not a negative number, which codeAfter
    // would refuse.
    const unsigned char first = (unsigned char)key[0];
    if (key.size() == 1) {
        if (first == '\'')
            return "''";   // a lone quote would open quoted text in a script
        // Space and control characters are left out because whitespace ends a name in a script.
        if (first > 0x20 && first < 0x7F)
            return key;
        return "char:" + std::to_string(first);
    }
    // An extended key without a name in the table: NUL and code 100 become scan:100.
    if (key.size() == 2 && first == 0)
        return "scan:" + std::to_string((unsigned char)key[1]);
    return "";
}
