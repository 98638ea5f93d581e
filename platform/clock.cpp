// The clock: the time of day in ticks of 1/18.2 s as the period machine's clock chip
// gave it, each read costing 10 us of the machine's time, and waiting on the clock; the
// time of day as HH:MM:SS.ss text.
#include "platform/clock.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host.h"
#include "platform/pace.h"

namespace {

constexpr double clockReadSeconds = 10e-6;   // a read of the period machine's clock chip
constexpr double ticksPerDay = 1572480;      // 86400 s at 18.2 ticks a second

// A read costs time, so a loop that waits for the clock to move ends, after a definite
// number of passes.
double clockTicks()
{
    Host& h = host();
    h.virtualTime += clockReadSeconds;
    double seconds = h.timeOfDayAtStart() + h.virtualTime;
    return std::fmod(std::floor(seconds * ticksPerSecond), ticksPerDay);
}

}  // namespace

float timer()
{
    double seconds = clockTicks() / ticksPerSecond;
    return float(std::floor(seconds * 100 + 0.5) / 100);
}

int tickCount()
{
    return int(std::fmod(clockTicks(), 256.0));
}

void waitSeconds(double seconds)
{
    if (seconds > 0)
        waitUntil(host().virtualTime + seconds);
}

std::string formatTimeOfDay(double secondsOfDay)
{
    const int hours = int(secondsOfDay / 3600);
    const int minutes = int((secondsOfDay - hours * 3600.0) / 60);
    const double rest = secondsOfDay - hours * 3600.0 - minutes * 60.0;
    std::string text;
    for (int decimals = 2; decimals <= 17; ++decimals) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%0*.*f", hours, minutes, decimals + 3, decimals, rest);
        text = buffer;
        if (parseTimeOfDay(text) == secondsOfDay)
            break;
    }
    return text;
}

std::optional<double> parseTimeOfDay(const std::string& text)
{
    // H:MM:SS or HH:MM:SS, then an optional fraction; short enough to read at a glance.
    if (text.size() > 32)
        return std::nullopt;
    size_t colon1 = text.find(':');
    if (colon1 == std::string::npos || colon1 < 1 || colon1 > 2)
        return std::nullopt;
    if (text.size() < colon1 + 6 || text[colon1 + 3] != ':')
        return std::nullopt;
    const std::string h = text.substr(0, colon1), m = text.substr(colon1 + 1, 2);
    const std::string s = text.substr(colon1 + 4);
    auto digits = [](const std::string& part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string::npos;
    };
    const size_t point = s.find('.');
    const std::string whole = s.substr(0, point);
    if (!digits(h) || !digits(m) || whole.size() != 2 || !digits(whole))
        return std::nullopt;
    if (point != std::string::npos && !digits(s.substr(point + 1)))
        return std::nullopt;
    const int hours = std::stoi(h), minutes = std::stoi(m);
    const double secs = std::strtod(s.c_str(), nullptr);
    if (hours > 23 || minutes > 59 || secs >= 60)
        return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + secs;
}
