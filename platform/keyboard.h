// The keyboard: never waits; each poll ends one machine slice of the emulated pace.
#pragma once
#include <string>

// "", one character, or NUL followed by the scan code of an extended key. A replay that
// plays hands out its keys here instead of the host's, and a recording notes each key.
std::string pollKey();

// Key strings of the extended keys, by scan code.
std::string extendedKey(int scanCode);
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
