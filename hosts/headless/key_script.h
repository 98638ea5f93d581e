// Key scripts: whitespace-separated tokens, one handed out per keyboard poll.
#pragma once
#include <optional>
#include <string>
#include <vector>
#include "platform/key_names.h"

struct KeyToken {
    enum Kind { Key, Wait, Shot, State } kind = Key;
    std::string key;        // Key: the key string (one character, or NUL and a scan code)
    double seconds = 0;     // Wait
    std::string file;       // Shot, State
};
using KeyScript = std::vector<KeyToken>;

// The script, or the reason it cannot be read.
struct KeyScriptParse {
    KeyScript tokens;
    std::string error;      // empty when the script is good
};
KeyScriptParse parseKeyScript(const std::string& text);
