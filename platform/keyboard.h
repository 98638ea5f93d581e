// The keyboard: never waits; each poll ends one machine slice of the emulated pace. The
// period machine's key strings and its keyboard buffer, which every host fills.
#pragma once
#include <cstddef>
#include <deque>
#include <string>

// "", one character, or NUL followed by the scan code of an extended key. A replay that
// plays hands out its keys here instead of the host's, and a recording notes each key.
std::string pollKey();

// Key strings of the extended keys, by scan code: NUL, then the scan code.
inline std::string extendedKey(int scanCode)
{
    return std::string{'\0', char(scanCode)};
}

// The keyboard buffer: a host types keys into it as they arrive and takes the oldest out
// at each poll (its nextKey).
class KeyBuffer {
public:
    // The PC's buffer held 15 keys: a key held down while the game is busy fills it, and
    // keys typed into a full buffer are lost.
    static constexpr size_t capacity = 15;
    // Adds a key string; "" adds nothing, nor does a key beyond the capacity.
    void type(const std::string& key);
    // The oldest key, "" when none waits.
    std::string take();
    bool empty() const { return keys.empty(); }

private:
    std::deque<std::string> keys;
};

namespace Key {
// Key strings of the plain keys the game tells apart; letters are compared as letters.
constexpr const char* Enter = "\r";
constexpr const char* Esc = "\x1b";
constexpr const char* Backspace = "\b";
constexpr const char* Space = " ";

// Scan codes of the extended keys.
constexpr int F1 = 59, F2 = 60, F3 = 61, F4 = 62, F5 = 63, F6 = 64, F7 = 65, F8 = 66,
              F9 = 67, F10 = 68, F11 = 133, F12 = 134, Home = 71, Up = 72, PgUp = 73,
              Left = 75, Right = 77, End = 79, Down = 80, PgDn = 81, Ins = 82, Del = 83;
}
