// The clock: time of day in 1/18.2 s ticks, the tick counter, and waiting on it.
#pragma once
#include <cstdint>

constexpr double ticksPerSecond = 18.2;
constexpr double sliceSeconds = 0.011;    // one keyboard poll's share of the period machine

// Seconds since midnight, to hundredths, moving in clock ticks.
float timer();
// Low eight bits of the tick counter.
int tickCount();
// Wait the given seconds on the clock, showing frames meanwhile.
void waitSeconds(double seconds);
// End the current machine slice: wait until 11 ms after the previous one ended.
void endSlice();
