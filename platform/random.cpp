// The 24-bit linear congruential generator and the way a seed sets it.
#include "platform/random.h"

#include <cstring>

#include "platform/platform_state.h"

namespace {
// Keeps one 24-bit state that rnd steps and scales by 2 to the 24th, so results stay below 1.
constexpr uint32_t startSeed = 327680;
uint32_t seed = startSeed;
}

void resetRandomState()
{
    seed = startSeed;
}

float rnd()
{
    // The product can need 48 bits, hence the 64-bit step before the mask.
    seed = uint32_t((uint64_t(seed) * 16598013u + 12820163u) & 0xFFFFFFu);
    return float(seed) / 16777216.0f;
}

void randomize(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    uint32_t m = uint32_t(bits >> 32);
    m ^= m >> 16;
    // The low 8 bits survive, so the sequence also depends on the earlier state.
    seed = ((m & 0xFFFFu) << 8) | (seed & 0xFFu);
}

uint32_t randomSeed()
{
    return seed;
}

void setRandomSeed(uint32_t value)
{
    seed = value & 0xFFFFFFu;
}
