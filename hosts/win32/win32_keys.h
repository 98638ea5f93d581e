// Windows key messages become the game's DOS key strings: one character, or NUL and the
// scan code for function, cursor and editing keys. Pure functions, no window needed.
#pragma once
#include <string>
#include "hosts/common/window_keys.h"

// The key string of a WM_KEYDOWN (or WM_SYSKEYDOWN) that gives no text: function, cursor
// and editing keys, Enter (main and keypad), Esc, Backspace, Tab. "" for every other key,
// since printable characters arrive as WM_CHAR in the player's layout. The keypad without
// Num Lock sends the cursor keys' virtual keys, so it is a second set of them, as on the PC.
std::string translateVirtualKey(unsigned virtualKey);

// The window's own keys (hosts/common/window_keys.h), which the game never sees; alt is
// Alt held (WM_SYSKEYDOWN's context bit), control the Ctrl key's state.
WindowKey windowKeyOf(unsigned virtualKey, bool control, bool alt);
// The key a watched replay reads.
ViewerKey viewerKeyOf(unsigned virtualKey);

// The key string of a WM_CHAR (one UTF-16 unit): printable ASCII as it is, Latin-1
// characters as their code page 437 codes where that page has them, "" for the rest
// (control characters among them: Enter, Esc, Backspace and Tab come as key downs).
std::string translateCharacter(unsigned utf16);
