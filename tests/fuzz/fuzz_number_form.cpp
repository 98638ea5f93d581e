// Fuzzes the number form: any line either reads as a number or does not, and every
// finite number it reads is written in a form that reads back.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/number_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::optional<double> value = parseNumber(text);
    if (value && std::isfinite(*value)) {
        const std::string written = formatNumber(*value);
        if (!parseNumber(written))
            std::abort();
        if (std::fabs(*value) < 2147483647.0)
            formatNumber(int32_t(*value));
    }
    if (size >= 8) {
        double raw;
        std::memcpy(&raw, data, sizeof raw);
        if (std::isfinite(raw) && !parseNumber(formatNumber(raw)))
            std::abort();
    }
    return 0;
}
