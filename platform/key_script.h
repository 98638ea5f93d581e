// Key scripts: whitespace-separated tokens, one handed out per keyboard poll, read by
// every host (the window and the page take keys and waits only).
#pragma once
#include <optional>
#include <string>
#include <vector>
#include "platform/key_names.h"
#include "platform/keyboard.h"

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
// With comments, a '#' that begins a token makes the rest of its line a comment (key
// files); without, it is the key '#' (the command line).
KeyScriptParse parseKeyScript(const std::string& text, bool comments = false);
// A wait in virtual seconds: a plain number from 0 to a virtual day (or to most);
// nothing otherwise, so that no run waits for ever.
constexpr double longestWait = 24 * 3600.0;
std::optional<double> parseSeconds(const std::string& text, double most = longestWait);
// Hands a script's tokens out one per keyboard poll: a wait holds the next token back
// until the clock has run its seconds from the poll that reached it.
class KeyScriptPlayer {
public:
    void start(const KeyScript& tokens);
    // The token for a poll at clock time now (a Key, Shot or State token), or nullptr when
    // this poll gets none: a wait is running, or the script is used up.
    const KeyToken* next(double now);
    bool finished() const { return nextToken >= script.size(); }
    // For a host whose script holds keys and waits only: the key for this poll ("" while a
    // wait runs), or nothing once the script is used up.
    std::optional<std::string> keyFor(double now);

private:
    KeyScript script;
    size_t nextToken = 0;
    double waitUntil = -1;   // end of the running wait
};

// The keys of a host that types into a keyboard buffer (the window, the page): a key
// script's keys at the first polls, then the keys typed, which wait in the buffer
// meanwhile. The script holds keys and waits only.
class ScriptedKeyboard {
public:
    void setScript(const KeyScript& tokens) { script.start(tokens); }
    void type(const std::string& key) { typed.type(key); }
    // The key for this poll: the script's while it runs ("" while it waits), then the
    // oldest key typed.
    std::string take(double now);
    // No typed key waits.
    bool empty() const { return typed.empty(); }

private:
    KeyScriptPlayer script;
    KeyBuffer typed;
};
