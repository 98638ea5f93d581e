// The local time of day (see local_time.h).
#include "hosts/common/local_time.h"

#include <chrono>
#include <ctime>

// Breaks a moment into local calendar fields with the platform's own call, whose argument order
// differs on Windows, and adds up the seconds since midnight from a single clock reading.
std::tm localTime(std::time_t seconds)
{
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

double localTimeOfDay()
{
    auto nowPoint = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(nowPoint);
    // The part of a second that whole seconds leave out: 13:00:00.25 gives 46800 + 0.25.
    double fraction = std::chrono::duration<double>(
                          nowPoint - std::chrono::system_clock::from_time_t(seconds))
                          .count();
    const std::tm local = localTime(seconds);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + fraction;
}
