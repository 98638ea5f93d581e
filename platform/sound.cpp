// The speaker's tone queue on the clock: a tone waits for the one before it to end.
#include "platform/sound.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/pace.h"
#include "platform/platform_state.h"
#include "platform/trial.h"

namespace {
double toneEnd = 0;   // clock time at which the last queued tone ends
}

void resetSoundState()
{
    toneEnd = 0;
}

void sound(double frequency, double ticks)
{
    if (inTrial()) return;   // a trial run is silent and takes no time
    double start = host().virtualTime;
    if (toneEnd > start) {
        waitUntil(toneEnd);
        start = toneEnd;   // the tone follows the one before without a gap
    }
    if (ticks <= 0)
        return;
    double duration = ticks / ticksPerSecond;
    host().tone(start, frequency, duration);
    toneEnd = start + duration;
}

void beep()
{
    sound(800, 0.25 * ticksPerSecond);
}

double audibleFrequency(double frequencyHz, double sampleRate)
{
    constexpr double lowestAudible = 20;
    return frequencyHz >= lowestAudible && frequencyHz < sampleRate / 2 ? frequencyHz : 0;
}
