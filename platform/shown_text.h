// Values echoed in messages: a value from outside (an option, a key token, a path) is
// shown cut to a few dozen characters, its control characters escaped, so that a message
// stays one short line whatever it was given.
#pragma once
#include <cstddef>
#include <string>

constexpr size_t shownLength = 40;

// The text with control characters as \n, \r, \t or \xHH, cut after `limit` characters
// (never inside a UTF-8 sequence) with "..." to say so.
std::string shownText(const std::string& text, size_t limit = shownLength);
// The same in single quotes: 'text'.
std::string quotedValue(const std::string& text, size_t limit = shownLength);
