// SDL keyboard events become the game's DOS key strings: one character, or NUL and the
// scan code for function, cursor and editing keys. Pure functions, no window needed.
#pragma once
#include <SDL_keyboard.h>
#include <string>
#include <vector>
#include "hosts/common/window_keys.h"

// The key string of a key press that gives no text: function, cursor and editing keys,
// Enter (main and keypad), Esc, Backspace, Tab. "" for every other key, since printable
// characters arrive through text input (translateText) in the player's layout.
std::string translateKeyDown(SDL_Keycode key, SDL_Scancode scancode, Uint16 modifiers);

// The window's own keys (hosts/common/window_keys.h), which the game never sees.
WindowKey windowKeyOf(SDL_Keycode key, Uint16 modifiers);

// The key strings of a text-input event (UTF-8): printable ASCII as it is, Latin-1
// characters as their code page 437 codes where that page has them, the rest dropped.
std::vector<std::string> translateText(const char* utf8);
