// Typed characters as the game's code page 437, for every host that gets text as Unicode.
#pragma once

// The code page 437 code of a Unicode character, or -1 when the page has none (or the
// character is a control character).
int codePage437(char32_t c);
