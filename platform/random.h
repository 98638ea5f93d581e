// Random numbers: the 24-bit linear congruential generator of the period.
#pragma once
#include <cstdint>

float rnd();                 // uniform in [0, 1)
void randomize(double seed);
uint32_t randomSeed();       // the generator's state, for tests
void setRandomSeed(uint32_t seed);
