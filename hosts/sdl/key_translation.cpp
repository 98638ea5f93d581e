// SDL keyboard events become the game's DOS key strings (see key_translation.h).
#include "hosts/sdl/key_translation.h"

#include "hosts/common/code_page_437.h"
#include "platform/keyboard.h"

namespace {

struct KeyCode {
    SDL_Keycode key;
    int scanCode;
};

// The grey function, cursor and editing keys, by their DOS scan code.
constexpr KeyCode extendedKeys[] = {
    {SDLK_F1, Key::F1},     {SDLK_F2, Key::F2},       {SDLK_F3, Key::F3},
    {SDLK_F4, Key::F4},     {SDLK_F5, Key::F5},       {SDLK_F6, Key::F6},
    {SDLK_F7, Key::F7},     {SDLK_F8, Key::F8},       {SDLK_F9, Key::F9},
    {SDLK_F10, Key::F10},   {SDLK_F11, Key::F11},     {SDLK_F12, Key::F12},
    {SDLK_HOME, Key::Home}, {SDLK_UP, Key::Up},       {SDLK_PAGEUP, Key::PgUp},
    {SDLK_LEFT, Key::Left}, {SDLK_RIGHT, Key::Right}, {SDLK_END, Key::End},
    {SDLK_DOWN, Key::Down}, {SDLK_PAGEDOWN, Key::PgDn}, {SDLK_INSERT, Key::Ins},
    {SDLK_DELETE, Key::Del},
};

struct KeypadCode {
    SDL_Scancode scancode;
    int scanCode;
};

// Without Num Lock the keypad is a second set of cursor keys, as on the PC; with it the
// digits come as text.
constexpr KeypadCode keypadCursorKeys[] = {
    {SDL_SCANCODE_KP_7, Key::Home}, {SDL_SCANCODE_KP_8, Key::Up},
    {SDL_SCANCODE_KP_9, Key::PgUp}, {SDL_SCANCODE_KP_4, Key::Left},
    {SDL_SCANCODE_KP_6, Key::Right}, {SDL_SCANCODE_KP_1, Key::End},
    {SDL_SCANCODE_KP_2, Key::Down}, {SDL_SCANCODE_KP_3, Key::PgDn},
    {SDL_SCANCODE_KP_0, Key::Ins}, {SDL_SCANCODE_KP_PERIOD, Key::Del},
};

// One UTF-8 sequence from text; advances it. Malformed bytes come back as U+FFFD.
char32_t nextCodePoint(const unsigned char*& text)
{
    unsigned char lead = *text++;
    if (lead < 0x80)
        return lead;
    int length = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (length < 0 || lead >= 0xF8)
        return 0xFFFD;
    char32_t c = lead & (0x3F >> length);
    for (int i = 0; i < length; ++i) {
        if ((*text & 0xC0) != 0x80)
            return 0xFFFD;   // cut short: the byte that broke it starts the next one
        c = (c << 6) | (*text++ & 0x3F);
    }
    return c;
}

}  // namespace

WindowKey windowKeyOf(SDL_Keycode key, Uint16 modifiers)
{
    if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && (modifiers & KMOD_ALT))
        return WindowKey::FullScreen;
    if (key == SDLK_PRINTSCREEN)
        return WindowKey::Screenshot;
    if (!(modifiers & KMOD_CTRL))
        return WindowKey::Game;
    switch (key) {
    case SDLK_F5:
        return WindowKey::Screenshot;
    case SDLK_F6:
        return WindowKey::NextScale;
    case SDLK_F7:
        return WindowKey::Softer;
    case SDLK_F8:
        return WindowKey::Louder;
    default:
        return WindowKey::Game;
    }
}

std::string translateKeyDown(SDL_Keycode key, SDL_Scancode scancode, Uint16 modifiers)
{
    switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return Key::Enter;
    case SDLK_ESCAPE:
        return Key::Esc;
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_TAB:
        return "\t";
    default:
        break;
    }
    if (scancode == SDL_SCANCODE_KP_ENTER)
        return Key::Enter;
    for (const KeypadCode& k : keypadCursorKeys) {
        if (k.scancode == scancode)
            return (modifiers & KMOD_NUM) ? "" : extendedKey(k.scanCode);
    }
    for (const KeyCode& k : extendedKeys) {
        if (k.key == key)
            return extendedKey(k.scanCode);
    }
    return "";
}

std::vector<std::string> translateText(const char* utf8)
{
    std::vector<std::string> keys;
    if (!utf8)
        return keys;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(utf8);
    while (*text) {
        int code = codePage437(nextCodePoint(text));
        if (code >= 0)
            keys.push_back(std::string(1, static_cast<char>(code)));
    }
    return keys;
}
