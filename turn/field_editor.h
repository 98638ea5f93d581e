// The one-line field editor on the text grid with its blinking cursor bar.
#pragma once
#include <cstdint>
#include <string>

constexpr char padCharacter = char(176);   // light shade: an empty cell

// Leaves the number in game.entryResult on Enter; game.lastKey holds Enter or Esc.
void editField(int16_t numeric, int16_t width, int16_t column, int16_t row, std::string& text,
               int16_t colour);
// The number at the start of a field's text, as Enter takes it: blanks, a sign, digits
// with at most one point, an exponent; the first character that cannot go on ends it.
float readLeadingNumber(const std::string& text);
