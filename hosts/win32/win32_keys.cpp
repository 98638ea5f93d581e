// Windows key messages become the game's DOS key strings (see win32_keys.h).
#include "hosts/win32/win32_keys.h"

#include "hosts/common/code_page_437.h"
#include "platform/keyboard.h"

namespace {

// The virtual-key codes (winuser.h's VK_ values, spelled out so that this file needs no
// Windows header and its test runs anywhere).
enum VirtualKey : unsigned {
    // Unscoped over unsigned, so the values compare with a raw key code and add up without casts:
    // VkF1 + 5 is 0x75, the same as VkF6.
    VkBack = 0x08, VkTab = 0x09, VkReturn = 0x0D, VkEscape = 0x1B, VkPrior = 0x21, VkNext = 0x22,
    VkEnd = 0x23, VkHome = 0x24, VkLeft = 0x25, VkUp = 0x26, VkRight = 0x27, VkDown = 0x28,
    VkSpace = 0x20, VkSnapshot = 0x2C, VkInsert = 0x2D, VkDelete = 0x2E, VkR = 0x52, VkF1 = 0x70,
    VkF5 = 0x74, VkF6 = 0x75, VkF7 = 0x76, VkF8 = 0x77,
};

// Pairs a virtual key with the scan code that extendedKey turns into the key string.
struct KeyCode {
    unsigned virtualKey;
    int scanCode;
};

// The grey function, cursor and editing keys, by their DOS scan code.
constexpr KeyCode extendedKeys[] = {
    {VkF1, Key::F1},           {VkF1 + 1, Key::F2},    {VkF1 + 2, Key::F3},   {VkF1 + 3, Key::F4},
    {VkF1 + 4, Key::F5},       {VkF1 + 5, Key::F6},    {VkF1 + 6, Key::F7},   {VkF1 + 7, Key::F8},
    {VkF1 + 8, Key::F9},       {VkF1 + 9, Key::F10},   {VkF1 + 10, Key::F11}, {VkF1 + 11, Key::F12},
    {VkHome, Key::Home},       {VkUp, Key::Up},        {VkPrior, Key::PgUp},  {VkLeft, Key::Left},
    {VkRight, Key::Right},     {VkEnd, Key::End},      {VkDown, Key::Down},   {VkNext, Key::PgDn},
    {VkInsert, Key::Ins},      {VkDelete, Key::Del},
};

}  // namespace

std::string translateVirtualKey(unsigned virtualKey)
{
    switch (virtualKey) {
    case VkReturn:
        return Key::Enter;
    case VkEscape:
        return Key::Esc;
    case VkBack:
        return Key::Backspace;
    case VkTab:
        return "\t";
    default:
        break;
    }
    // A linear search; F11 arrives as 0x7A, matches VkF1 + 10 and yields Key::F11's string.
    for (const KeyCode& k : extendedKeys)
        if (k.virtualKey == virtualKey)
            return extendedKey(k.scanCode);
    // Space and R end here too: a string for them would enter the key twice, since WM_CHAR brings
    // them as well.
    return "";
}

WindowKey windowKeyOf(unsigned virtualKey, bool control, bool alt)
{
    // Tested before Ctrl, so Ctrl+Alt+Enter also switches; Enter without Alt falls through to the
    // game.
    if (virtualKey == VkReturn && alt)
        return WindowKey::FullScreen;
    if (virtualKey == VkSnapshot)
        return WindowKey::Screenshot;
    // F5 to F8 belong to the window only with Ctrl; alone they must stay the game's, which has key
    // strings for them.
    if (!control)
        return WindowKey::Game;
    switch (virtualKey) {
    case VkF5:
        return WindowKey::Screenshot;
    case VkF6:
        return WindowKey::NextScale;
    case VkF7:
        return WindowKey::Softer;
    case VkF8:
        return WindowKey::Louder;
    default:
        return WindowKey::Game;
    }
}

ViewerKey viewerKeyOf(unsigned virtualKey)
{
    // No modifier is passed in, so Shift+R and Ctrl+R both count as R.
    switch (virtualKey) {
    case VkTab:
        return ViewerKey::Tab;
    case VkEscape:
        return ViewerKey::Esc;
    case VkSpace:
        return ViewerKey::Space;
    case VkR:
        return ViewerKey::R;
    case VkLeft:
        return ViewerKey::Left;
    case VkRight:
        return ViewerKey::Right;
    default:
        return ViewerKey::Other;
    }
}

std::string translateCharacter(unsigned utf16)
{
    // Each unit is looked up alone, so the halves of a surrogate pair are never joined.
    const int code = codePage437(char32_t(utf16));
    // Codes from 128 up turn negative where char is signed; go through unsigned char before using
    // one as a number.
    return code >= 0 ? std::string(1, char(code)) : "";
}
