// The clock: the time of day in ticks of 1/18.2 s as the period machine's clock chip
// gave it, each read costing 10 us of the machine's time, and waiting on the clock.
#include "platform/clock.h"

#include <cmath>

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
