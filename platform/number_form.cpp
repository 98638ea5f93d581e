// The screen number form: what printNumber shows and writeNumber stores.
#include "platform/number_form.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Turns numbers into the screen's blank-padded text and reads such text back. For a double,
// roundedDigits supplies the digits and the power of ten, and the formatter only places the point
// or adds an exponent; an integer is written with all its digits. The parser checks the whole text
// itself and hands strtod only what passed.
constexpr int significantDigits = 7;

// The digits of |value| rounded to seven significant places (halves up, from the
// value's exact decimal expansion), trailing zeros dropped, and the power of ten of
// the first digit.
void roundedDigits(double value, std::string& digits, int& firstPower)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.40e", std::fabs(value));
    std::string all;
    all += buffer[0];
    int i = 2;
    for (; buffer[i] != 'e'; ++i)
        all += buffer[i];
    firstPower = std::atoi(buffer + i + 1);

    long kept = std::atol(all.substr(0, significantDigits).c_str());
    // The eighth digit decides: 1234567.5 gives 12345675..., so kept goes from 1234567 to 1234568.
    if (all[significantDigits] >= '5')
        ++kept;
    if (kept == 10000000) {   // 9999999.5 and the like carry into a new digit
        kept = 1000000;
        ++firstPower;
    }
    digits = std::to_string(kept);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

}  // namespace

std::string formatNumber(double value)
{
    // Infinity and NaN must leave here: their text has no 'e', which the loop in roundedDigits
    // looks for.
    if (value == 0 || !std::isfinite(value))
        return " 0 ";
    std::string out(1, value < 0 ? '-' : ' ');
    std::string digits;
    int firstPower;
    roundedDigits(value, digits, firstPower);
    int count = int(digits.size());
    int lastPower = firstPower - (count - 1);

    // 0.001 has one digit and lastPower -3, so it is fixed, " .001 "; 10000000 has lastPower 7 but
    // needs 1 + 7 places, so it becomes " 1E+07 ".
    if (std::abs(lastPower) <= 7 && count + lastPower <= 7) {
        if (lastPower >= 0) {
            out += digits + std::string(lastPower, '0');
        } else {
            // 12.5 has digits 125 and lastPower -1, so whole is 2; 0.05 has digit 5 and lastPower
            // -2, so whole is -1 and one zero follows the point.
            int whole = count + lastPower;   // digits before the point
            if (whole > 0)
                out += digits.substr(0, whole) + "." + digits.substr(whole);
            else
                out += "." + std::string(-whole, '0') + digits;
        }
    } else {
        out += digits.substr(0, 1);
        if (count > 1)
            out += "." + digits.substr(1);
        char exponent[16];   // room for any int exponent, though a double needs three digits
        std::snprintf(exponent, sizeof exponent, "E%c%02d", firstPower < 0 ? '-' : '+',
                      std::abs(firstPower));
        out += exponent;
    }
    return out + " ";
}

std::string formatNumber(int32_t value)
{
    std::string out(1, value < 0 ? '-' : ' ');
    // Widened before the minus, as the lowest int32_t has no positive counterpart in 32 bits.
    out += std::to_string(value < 0 ? -int64_t(value) : int64_t(value));
    return out + " ";
}

std::optional<double> parseNumber(const std::string& text)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;

    std::string number;
    size_t i = begin;
    if (i < end && (text[i] == '+' || text[i] == '-'))
        number += text[i++];
    int mantissaDigits = 0;
    bool point = false;
    for (; i < end; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            ++mantissaDigits;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        number += c;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    if (mantissaDigits == 0)
        return std::nullopt;
    // D marks an exponent too, but strtod does not know it, so E is written for every letter.
    if (i < end && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        number += 'E';
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-'))
            number += text[i++];
        int exponentDigits = 0;
        for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i, ++exponentDigits)
            number += text[i];
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != end)
        return std::nullopt;
    return std::strtod(number.c_str(), nullptr);
}
