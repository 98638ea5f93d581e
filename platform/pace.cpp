// The pace of the period machine: a keyboard poll ends an 11 ms slice, waits run on the
// clock, and frames are shown while the program waits.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/key_source.h"
#include "platform/keyboard.h"
#include "platform/platform_state.h"
#include "platform/replay.h"
#include "platform/trial.h"
#include "platform/vga_adapter.h"

namespace {

constexpr double frameSeconds = 1.0 / 60;
constexpr double ticksPerDay = 1572480;   // 86400 s at 18.2 ticks a second

double sliceEnd = 0;
double lastPresent = -1;
std::vector<uint32_t> frame;

bool framePending()
{
    return vga.changed && host().wantsFrames();
}

double clockTicks()
{
    double seconds = host().timeOfDayAtStart() + host().readClock();
    return std::fmod(std::floor(seconds * ticksPerSecond), ticksPerDay);
}

}  // namespace

void resetPaceState()
{
    sliceEnd = 0;
    lastPresent = -1;
}

void presentIfDue()
{
    if (!framePending())
        return;
    double now = host().now();
    // The same sum as waitUntil's next frame, so that waiting until then makes one due.
    if (lastPresent >= 0 && now < lastPresent + frameSeconds)
        return;
    frame.resize(size_t(screenWidth) * screenHeight);
    vgaToRgb(frame.data());
    vga.changed = false;
    host().present(frame.data());
    lastPresent = now;
}

void waitUntil(double t)
{
    for (;;) {
        presentIfDue();
        double nextFrame = lastPresent + frameSeconds;
        if (framePending() && nextFrame < t) {
            host().sleepUntil(nextFrame);
            continue;
        }
        host().sleepUntil(t);
        return;
    }
}

void endSlice()
{
    double now = host().now();
    // A slow host never runs up a debt of more than one slice.
    sliceEnd = std::max(sliceEnd + sliceSeconds, now - sliceSeconds);
    if (sliceEnd > now)
        waitUntil(sliceEnd);
    else
        presentIfDue();
}

void waitSeconds(double seconds)
{
    if (seconds > 0)
        waitUntil(host().now() + seconds);
}

std::string pollKey()
{
    if (inTrial()) return trialPoll();
    endSlice();
    return replayPoll(sourcedKey(host().nextKey()));
}

std::string extendedKey(int scanCode)
{
    return std::string(1, '\0') + char(scanCode);
}

float timer()
{
    double seconds = clockTicks() / ticksPerSecond;
    return float(std::floor(seconds * 100 + 0.5) / 100);
}

int tickCount()
{
    return int(std::fmod(clockTicks(), 256.0));
}
