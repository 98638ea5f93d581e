// The number form shared by the screen and the settings file: a minus sign or a blank,
// at most 7 significant digits (halves up), no trailing zeros, no 0 before the point,
// the exponent form beyond seven places, then one blank.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

std::string formatNumber(double value);
std::string formatNumber(int32_t value);
// A decimal number with blanks around it, fixed or exponent form; nothing else on the line.
std::optional<double> parseNumber(const std::string& text);
