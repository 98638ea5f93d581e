// The window's key translation: SDL key and text events into the game's DOS key strings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/sdl/key_translation.h"
#include "platform/keyboard.h"

namespace {

// Checks the three translations a window needs, each a function of its arguments compared with a
// table. A key press gives a DOS key string or nothing, a text event gives a list of code page 437
// characters, and a third function picks out the presses the window keeps for itself. Presses and
// text divide the keyboard between them: what arrives as text must give nothing as a press, or one
// stroke would reach the game twice. A change to one table's rule should be checked against the
// others.
struct KeyDownCase {
    const char* name;
    SDL_Keycode key;
    SDL_Scancode scancode;
    Uint16 modifiers;
    // Empty where the press gives the game nothing. The number in extendedKey is the code the PC
    // used for keys without a character, such as 72 for Up.
    std::string expected;
};

TEST(SdlKeys, KeyDownGivesDosKeyStrings)
{
    // The press is judged by keycode, place and Num Lock together. The place matters for the
    // keypad: the same key may report the keycode KP_1 or End, and both rows must give 79. Num
    // Lock turns keypad 7 from Home into a digit that comes as text, but leaves the grey Left key
    // and keypad Enter as they are.
    const KeyDownCase cases[] = {
        {"F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, extendedKey(59)},
        {"F2", SDLK_F2, SDL_SCANCODE_F2, KMOD_NONE, extendedKey(60)},
        {"F3", SDLK_F3, SDL_SCANCODE_F3, KMOD_NONE, extendedKey(61)},
        {"F4", SDLK_F4, SDL_SCANCODE_F4, KMOD_NONE, extendedKey(62)},
        {"F9", SDLK_F9, SDL_SCANCODE_F9, KMOD_NONE, extendedKey(67)},
        {"F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, extendedKey(68)},
        {"F11", SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE, extendedKey(133)},
        {"F12", SDLK_F12, SDL_SCANCODE_F12, KMOD_NONE, extendedKey(134)},
        {"Home", SDLK_HOME, SDL_SCANCODE_HOME, KMOD_NONE, extendedKey(71)},
        {"Up", SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, extendedKey(72)},
        {"PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_NONE, extendedKey(73)},
        {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, extendedKey(75)},
        {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_NONE, extendedKey(77)},
        {"End", SDLK_END, SDL_SCANCODE_END, KMOD_NONE, extendedKey(79)},
        {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE, extendedKey(80)},
        {"PgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, extendedKey(81)},
        {"Ins", SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_NONE, extendedKey(82)},
        {"Del", SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NONE, extendedKey(83)},
        // The grey cursor keys do not care about Num Lock.
        {"Left with Num Lock", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NUM, extendedKey(75)},
        {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, "\r"},
        {"keypad Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE, "\r"},
        {"keypad Enter with Num Lock", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NUM, "\r"},
        {"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, "\x1b"},
        {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, "\b"},
        {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, "\t"},
        // A layout may move keys: the key's meaning counts, not its place.
        {"Esc on another place", SDLK_ESCAPE, SDL_SCANCODE_CAPSLOCK, KMOD_NONE, "\x1b"},
        // Without Num Lock the keypad is a second set of cursor keys.
        {"keypad 7 as Home", SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NONE, extendedKey(71)},
        {"keypad 8 as Up", SDLK_KP_8, SDL_SCANCODE_KP_8, KMOD_NONE, extendedKey(72)},
        {"keypad 4 as Left", SDLK_KP_4, SDL_SCANCODE_KP_4, KMOD_NONE, extendedKey(75)},
        {"keypad 6 as Right", SDLK_KP_6, SDL_SCANCODE_KP_6, KMOD_NONE, extendedKey(77)},
        {"keypad 1 as End", SDLK_KP_1, SDL_SCANCODE_KP_1, KMOD_NONE, extendedKey(79)},
        {"keypad 3 as PgDn", SDLK_KP_3, SDL_SCANCODE_KP_3, KMOD_NONE, extendedKey(81)},
        {"keypad 0 as Ins", SDLK_KP_0, SDL_SCANCODE_KP_0, KMOD_NONE, extendedKey(82)},
        {"keypad point as Del", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NONE, extendedKey(83)},
        {"keypad End keycode", SDLK_END, SDL_SCANCODE_KP_1, KMOD_NONE, extendedKey(79)},
        // With Num Lock the keypad digits arrive as text only.
        {"keypad 7 with Num Lock", SDLK_KP_7, SDL_SCANCODE_KP_7, KMOD_NUM, ""},
        {"keypad point with Num Lock", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, KMOD_NUM, ""},
        {"keypad 5", SDLK_KP_5, SDL_SCANCODE_KP_5, KMOD_NONE, ""},
        // Printable keys come through text input, so their key presses give nothing.
        {"letter", SDLK_a, SDL_SCANCODE_A, KMOD_NONE, ""},
        {"shifted letter", SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT, ""},
        {"digit", SDLK_1, SDL_SCANCODE_1, KMOD_NONE, ""},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, ""},
        {"keypad plus", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, KMOD_NONE, ""},
        // Keys the PC game never saw.
        {"Shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, ""},
        {"Ctrl alone", SDLK_RCTRL, SDL_SCANCODE_RCTRL, KMOD_RCTRL, ""},
        {"Caps Lock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, KMOD_NONE, ""},
        {"Num Lock", SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NONE, ""},
        {"F13", SDLK_F13, SDL_SCANCODE_F13, KMOD_NONE, ""},
        {"Print Screen", SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, KMOD_NONE, ""},
        {"Menu", SDLK_APPLICATION, SDL_SCANCODE_APPLICATION, KMOD_NONE, ""},
        {"volume", SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP, KMOD_NONE, ""},
        {"unknown", SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, KMOD_NONE, ""},
    };
    for (const KeyDownCase& c : cases)
        EXPECT_EQ(translateKeyDown(c.key, c.scancode, c.modifiers), c.expected) << c.name;
}

struct TextCase {
    const char* name;
    const char* utf8;
    // A list, because one text event can carry several characters and the game takes them as
    // separate keys. It is empty when no character can be shown in the code page.
    std::vector<std::string> expected;
};

TEST(SdlKeys, TheWindowsOwnKeysAreCtrlF5ToF8PrintScreenAndAltEnter)
{
    struct Case {
        const char* name;
        SDL_Keycode key;
        // SDL has separate bits for the left and right keys, so both sides appear in the table.
        // Further modifiers do not hinder a match: Ctrl+Shift+F5 is still a screenshot.
        Uint16 modifiers;
        // Game means that the window takes no action of its own and the press is left to the game.
        WindowKey windowKey;
    } cases[] = {
        {"Ctrl+F5", SDLK_F5, KMOD_LCTRL, WindowKey::Screenshot},
        {"right Ctrl+F5", SDLK_F5, KMOD_RCTRL, WindowKey::Screenshot},
        {"Ctrl+Shift+F5", SDLK_F5, KMOD_LCTRL | KMOD_LSHIFT, WindowKey::Screenshot},
        {"PrintScreen", SDLK_PRINTSCREEN, KMOD_NONE, WindowKey::Screenshot},
        {"Alt+PrintScreen", SDLK_PRINTSCREEN, KMOD_LALT, WindowKey::Screenshot},
        {"F5 alone is the game's", SDLK_F5, KMOD_NONE, WindowKey::Game},
        {"Alt+F5 is the game's", SDLK_F5, KMOD_LALT, WindowKey::Game},
        {"Ctrl+F4 is the game's", SDLK_F4, KMOD_LCTRL, WindowKey::Game},
        {"Ctrl+F6", SDLK_F6, KMOD_LCTRL, WindowKey::NextScale},
        {"Ctrl+F7", SDLK_F7, KMOD_RCTRL, WindowKey::Softer},
        {"Ctrl+F8", SDLK_F8, KMOD_LCTRL, WindowKey::Louder},
        {"F6 to F8 alone are the game's", SDLK_F7, KMOD_NONE, WindowKey::Game},
        {"Ctrl+F10 is the game's", SDLK_F10, KMOD_LCTRL, WindowKey::Game},
        {"Alt+Enter", SDLK_RETURN, KMOD_LALT, WindowKey::FullScreen},
        {"Alt+keypad Enter", SDLK_KP_ENTER, KMOD_RALT, WindowKey::FullScreen},
        {"Enter alone is the game's", SDLK_RETURN, KMOD_NONE, WindowKey::Game},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowKeyOf(c.key, c.modifiers), c.windowKey) << c.name;
}

TEST(SdlKeys, TextGivesCharactersInTheLayoutAndCodePage437)
{
    // The input is UTF-8 bytes, the output one byte per character. C3 A4 decodes to (3 << 6) +
    // 0x24 = 0xE4, which the page holds at 0x84. A code point must not be passed on as a byte: C2
    // 85 is the control U+0085, while byte 0x85 of the page is a letter. Broken sequences lose
    // only their own bytes, so the b after them survives. The literals are split before that b
    // because a hex escape would otherwise take it as another digit.
    const TextCase cases[] = {
        {"letter", "a", {"a"}},
        {"shifted letter", "A", {"A"}},
        {"space", " ", {" "}},
        {"digit", "7", {"7"}},
        {"shifted digit on a US layout", "!", {"!"}},
        {"tilde and DEL bound", "~", {"~"}},
        {"several characters in one event", "y1 ", {"y", "1", " "}},
        {"umlaut", "\xC3\xA4", {"\x84"}},               // ä
        {"capital umlaut", "\xC3\x96", {"\x99"}},       // Ö
        {"sharp s", "\xC3\x9F", {"\xE1"}},              // ß
        {"e acute", "\xC3\xA9", {"\x82"}},              // é
        {"y diaeresis", "\xC3\xBF", {"\x98"}},          // ÿ
        {"pound sign", "\xC2\xA3", {"\x9C"}},           // £
        {"degree sign", "\xC2\xB0", {"\xF8"}},          // °
        {"no-break space", "\xC2\xA0", {"\xFF"}},
        {"section sign: not in the page", "\xC2\xA7", {}},
        {"capital A grave: not in the page", "\xC3\x80", {}},
        {"euro sign", "\xE2\x82\xAC", {}},
        {"emoji", "\xF0\x9F\x98\x80", {}},
        {"control character", "\x01", {}},
        {"DEL", "\x7F", {}},
        {"C1 control", "\xC2\x85", {}},
        {"mixed", "a\xE2\x82\xAC\xC3\xBC", {"a", "\x81"}},   // a € ü
        {"stray continuation byte", "\x80" "b", {"b"}},
        {"cut-short sequence", "\xC3" "b", {"b"}},
        {"empty", "", {}},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(translateText(c.utf8), c.expected) << c.name;
    // A null pointer is accepted and counts as no text; the table cannot hold this case, since its
    // loop expects a list for a string.
    EXPECT_TRUE(translateText(nullptr).empty());
}

TEST(SdlKeys, EveryPrintableAsciiCharacterPassesUnchanged)
{
    // Runs from space to tilde, 95 characters. 0x7F is left out because DEL gives nothing, as the
    // table above expects.
    for (int c = 0x20; c < 0x7F; ++c) {
        // The translation takes a zero-terminated string, so the single character needs the zero
        // after it.
        const char text[2] = {static_cast<char>(c), 0};
        // The expected value is a list of one string of one character, not the bare string: the
        // character must arrive as exactly one key.
        EXPECT_EQ(translateText(text), std::vector<std::string>{std::string(1, static_cast<char>(c))})
            << "character " << c;
    }
}

}  // namespace
