// The clock: time of day in 1/18.2 s ticks, the tick counter, and waiting on it; the
// time of day as text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

constexpr double ticksPerSecond = 18.2;
constexpr double sliceSeconds = 0.011;    // one keyboard poll's share of the period machine

// Seconds since midnight, to hundredths, moving in clock ticks.
float timer();
// Low eight bits of the tick counter.
int tickCount();
// Wait the given seconds on the clock, showing frames meanwhile.
void waitSeconds(double seconds);

// Time of day as HH:MM:SS.ss..., with as many decimals as it takes to read back exactly.
std::string formatTimeOfDay(double seconds);
// H:MM:SS or HH:MM:SS with an optional fraction, before midnight; nothing otherwise.
std::optional<double> parseTimeOfDay(const std::string& text);
