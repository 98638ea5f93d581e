// The local time of day, where a window's clock starts when no --time is given, and the
// local time a recording is named after.
#pragma once
#include <ctime>

// The local calendar time of a moment.
std::tm localTime(std::time_t seconds);

// Seconds since local midnight, now.
double localTimeOfDay();
