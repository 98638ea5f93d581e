// The Windows window's key translation: virtual keys and typed characters into the game's
// DOS key strings, the same strings as the SDL window gives for the same keys. Pure
// functions: the test runs on every system.
#include <gtest/gtest.h>

#include <string>

#include "hosts/win32/win32_keys.h"
#include "platform/keyboard.h"

TEST(Win32Keys, VirtualKeysGiveDosKeyStrings)
{
    const struct {
        const char* name;
        unsigned virtualKey;   // winuser.h's VK_ values
        std::string expected;
    } cases[] = {
        {"F1", 0x70, extendedKey(59)},    {"F2", 0x71, extendedKey(60)},   {"F3", 0x72, extendedKey(61)},
        {"F4", 0x73, extendedKey(62)},    {"F5", 0x74, extendedKey(63)},   {"F9", 0x78, extendedKey(67)},
        {"F10", 0x79, extendedKey(68)},   {"F11", 0x7A, extendedKey(133)}, {"F12", 0x7B, extendedKey(134)},
        {"Home", 0x24, extendedKey(71)},  {"Up", 0x26, extendedKey(72)},   {"PgUp", 0x21, extendedKey(73)},
        {"Left", 0x25, extendedKey(75)},  {"Right", 0x27, extendedKey(77)}, {"End", 0x23, extendedKey(79)},
        {"Down", 0x28, extendedKey(80)},  {"PgDn", 0x22, extendedKey(81)}, {"Ins", 0x2D, extendedKey(82)},
        {"Del", 0x2E, extendedKey(83)},
        // Enter, the keypad's too (the same virtual key), Esc, Backspace, Tab.
        {"Enter", 0x0D, "\r"},            {"Esc", 0x1B, "\x1b"},           {"Backspace", 0x08, "\b"},
        {"Tab", 0x09, "\t"},
        // The keypad without Num Lock sends the cursor keys' own virtual keys (above); with
        // it, its digits come as characters, and keypad 5 without it is Clear.
        {"keypad 7 with Num Lock", 0x67, ""}, {"keypad point with Num Lock", 0x6E, ""},
        {"keypad 5 (Clear)", 0x0C, ""},
        // Printable keys come as characters, so their key downs give nothing.
        {"letter", 'A', ""},              {"digit", '1', ""},              {"space", 0x20, ""},
        {"keypad plus", 0x6B, ""},
        // Keys the PC game never saw.
        {"Shift", 0x10, ""},              {"Ctrl", 0x11, ""},              {"Alt", 0x12, ""},
        {"Caps Lock", 0x14, ""},          {"Num Lock", 0x90, ""},          {"F13", 0x7C, ""},
        {"Print Screen", 0x2C, ""},       {"Windows key", 0x5B, ""},       {"Menu", 0x5D, ""},
        {"volume", 0xAF, ""},             {"none", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translateVirtualKey(c.virtualKey), c.expected) << c.name;
}

// The window's own keys never reach the game; the same keys without Ctrl (or Alt) do.
TEST(Win32Keys, WindowKeysAreAltEnterPrintScreenAndCtrlF5ToF8)
{
    const struct {
        const char* name;
        unsigned virtualKey;
        bool control, alt;
        WindowKey windowKey;
    } cases[] = {
        {"Ctrl+F5", 0x74, true, false, WindowKey::Screenshot},
        {"F5 alone is the game's", 0x74, false, false, WindowKey::Game},
        {"Alt+F5 is the game's", 0x74, false, true, WindowKey::Game},
        {"PrintScreen", 0x2C, false, false, WindowKey::Screenshot},
        {"Ctrl+PrintScreen", 0x2C, true, false, WindowKey::Screenshot},
        {"Ctrl+F4 is the game's", 0x73, true, false, WindowKey::Game},
        {"Ctrl+F6", 0x75, true, false, WindowKey::NextScale},
        {"Ctrl+F7", 0x76, true, false, WindowKey::Softer},
        {"Ctrl+F8", 0x77, true, false, WindowKey::Louder},
        {"F6 to F8 alone are the game's", 0x76, false, false, WindowKey::Game},
        {"Ctrl+F10 is the game's", 0x79, true, false, WindowKey::Game},
        {"Alt+Enter", 0x0D, false, true, WindowKey::FullScreen},
        {"Enter alone is the game's", 0x0D, false, false, WindowKey::Game},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windowKeyOf(c.virtualKey, c.control, c.alt), c.windowKey) << c.name;
}

TEST(Win32Keys, ReplayKeys)
{
    EXPECT_EQ(viewerKeyOf(0x20), ViewerKey::Space);
    EXPECT_EQ(viewerKeyOf(0x52), ViewerKey::R);
    EXPECT_EQ(viewerKeyOf(0x25), ViewerKey::Left);
    EXPECT_EQ(viewerKeyOf(0x27), ViewerKey::Right);
    EXPECT_EQ(viewerKeyOf(0x09), ViewerKey::Tab);
    EXPECT_EQ(viewerKeyOf(0x1B), ViewerKey::Esc);
    EXPECT_EQ(viewerKeyOf(0x0D), ViewerKey::Other);
}

// Characters (UTF-16 units of WM_CHAR): printable ASCII as itself, Latin-1 as code page 437
// where it has them, control characters and the rest dropped.
TEST(Win32Keys, CharactersBecomeCodePage437)
{
    const struct {
        unsigned utf16;
        std::string expected;
    } cases[] = {
        {'a', "a"}, {'Z', "Z"}, {'5', "5"}, {'.', "."}, {'-', "-"}, {' ', " "}, {'~', "~"},
        {0xE9, "\x82"},     // é
        {0xFC, "\x81"},     // ü
        {0xA3, "\x9c"},     // £
        {0xB5, "\xe6"},     // µ
        {0xA4, ""},         // ¤: not on the page
        {0x20AC, ""},       // €
        {'\r', ""}, {0x1B, ""}, {'\b', ""}, {'\t', ""}, {0x7F, ""}, {0x01, ""},   // Ctrl+A
        {0xD83D, ""},       // half of a surrogate pair
    };
    for (const auto& c : cases)
        EXPECT_EQ(translateCharacter(c.utf16), c.expected) << c.utf16;
}
