// Explosions, the falling launch sound and the delay unit that paces both.
#include "flight/effects.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/sound.h"
#include "playfield/colours.h"
#include "playfield/game_state.h"

namespace {

// The tone pair of one ring: it rises with the ring while the disc grows and falls
// again while it shrinks. factor 0 gives tones of no length, which play nothing.
void ringTones(int r, double factor)
{
    sound(r * 20 + 37, factor * 0.05);
    sound(r * 20 + 100, factor * 0.05);
}

// The per-ring waits: the rounding (halves to even) gives the steps of the pace.
int16_t roundUnits(long double units)
{
    return int16_t(std::nearbyint(units));
}

}  // namespace

void explode(float x, float y, int16_t size)
{
    const int16_t cx = int16_t(std::nearbyint(x));
    const int16_t cy = int16_t(std::nearbyint(y));
    const int n = size;
    const double factor = game.soundOn == 1 ? 1 : 0;

    for (int r = 1; r <= n; ++r) {
        ringTones(r, factor);
        drawCircle(cx, cy, r, Colour::ExplosionRim);
        floodFill(cx, cy, Colour::ExplosionDisc, Colour::ExplosionRim);
        delayUnits(roundUnits(10 - r / 16.0L));
        // Blacking the ring out again leaves a gap that the next, larger fill closes.
        drawCircle(cx, cy, r, Colour::Space);
    }
    drawCircle(cx, cy, std::max(n, 0), Colour::ExplosionRim);

    for (int r = n; r >= 1; --r) {
        ringTones(r, factor);
        floodFill(cx, cy, Colour::Space, Colour::ExplosionRim);
        drawCircle(cx, cy, r + 1, Colour::Space);
        drawCircle(cx, cy, r, Colour::ExplosionRim);
        floodFill(cx, cy, Colour::ExplosionDisc, Colour::ExplosionRim);
        delayUnits(roundUnits(10 - r / 8.0L));
    }
    // The last small disc goes with a black square; what the disc covered stays black.
    fillBox(cx - 4, cy - 4, cx + 4, cy + 4, Colour::Space);
}

void playLaunchSound()
{
    if (game.soundOn == -1)
        return;
    for (int f = 450; f >= 37; f -= 10) {
        sound(f, 0.04);
        sound(f + 40, 0.04);
        delayUnits(1);
    }
}

void delayUnits(int16_t n)
{
    // A unit is a fortieth of a clock tick; the clock is fine enough to wait on it
    // directly, so the calibrated loop count no longer sets the length.
    if (n > 0)
        waitSeconds(n / (40 * ticksPerSecond));
}
