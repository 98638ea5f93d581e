// The emulated machine's pace: a keyboard poll ends an 11 ms slice, a wait moves the clock
// to its end. A host with a real clock (the window, the browser) is held to it: it sleeps
// while the clock is ahead and shows frames meanwhile.
#include "platform/pace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "platform/host.h"
#include "platform/platform_state.h"
#include "platform/trial.h"
#include "platform/vga_adapter.h"

namespace {

// A host behind real time drops frames to catch up, but still shows one this often.
constexpr double longestFrameGap = 0.1;
// How far the clock may run ahead of real time before an idle host sleeps.
constexpr double idleAheadSeconds = 3 * sliceSeconds;

double sliceEnd = 0;
bool anchored = false;
double anchor = 0;          // real time at which the clock read anchorClock
double anchorClock = 0;
double speed = 1;           // the host's clock speed the anchor was set for
double lastPresent = -1;    // real time of the last frame shown
double lastPresentClock = -1;  // the clock's time then
double presentCost = 0;     // real seconds the last present took
std::vector<uint32_t> frame;
VgaArea unconverted;        // changed in presents without pixels since the frame was converted
double lastPoll = -1;       // real time the last slice ended (a keyboard poll came)
double wakeBy = HUGE_VAL;   // while a slice ends: real time by which its sleep is over

bool framePending()
{
    return !vga.changed.empty() && host().wantsFrames();
}

// Only the area that changed since the last present is converted and handed on.
void present(double real)
{
    if (frame.empty()) {
        frame.resize(size_t(screenWidth) * screenHeight);
        vgaMarkAll();
    }
    VgaArea area = vgaTakeChanges();
    const uint32_t* pixels = nullptr;
    unconverted = vgaUnite(unconverted, area);
    if (host().wantsPixels()) {
        vgaToRgb(frame.data(), unconverted);
        unconverted = VgaArea{};
        pixels = frame.data();
    }
    host().present(pixels, area.left * 8, area.top, (area.right - area.left) * 8, area.bottom - area.top);
    lastPresent = real;
    lastPresentClock = host().virtualTime;
    presentCost = host().realNow() - real;
}

// After the clock moved: sleep while it is ahead of real time, showing the frames that
// fall due meanwhile. Frames go before game time: a frame is shown only in time that
// would be slept anyway (or when none has been shown for a while). Behind by more than a slice, the
// anchor moves, so the game runs slower, as on a slower machine, and never in a burst.
void holdToRealTime()
{
    Host& h = host();
    double real = h.realNow();
    // A new speed runs from where the clock is now; the game sees the same clock either way.
    const double wanted = std::max(1.0, h.clockSpeed());
    if (!anchored || wanted != speed) {
        anchor = anchored ? std::max(real, anchor + (h.virtualTime - anchorClock) / speed) : real;
        anchorClock = h.virtualTime;
        speed = wanted;
        anchored = true;
    }
    for (;;) {
        double target = anchor + (h.virtualTime - anchorClock) / speed;
        if (real > target + sliceSeconds) {
            anchor = real - sliceSeconds;
            anchorClock = h.virtualTime;
            target = anchor;
        }
        if (framePending()) {
            double due = lastPresent < 0 ? real : lastPresent + h.frameSeconds();
            if (real >= due) {
                bool fits = target - real >= presentCost;
                if (fits || real - lastPresent >= longestFrameGap) {
                    present(real);
                    real = h.realNow();
                    continue;
                }
                // No time for it now: the frame waits for the next slice.
            } else if (due < target && due < wakeBy) {
                h.sleepUntil(due);
                real = h.realNow();
                continue;
            }
        }
        // With nothing to show before the slice ends, a few slices run ahead and are slept
        // off at once: the game sees the same clock, and the host wakes less often. The
        // sleep ends in time for the next poll, though, and the clock then stays ahead.
        // A frame waiting for its time is shown at the wake for it (the branch above), so
        // a flight wakes once a frame rather than at every slice end as well.
        if (target > real && target - real >= idleAheadSeconds)
            h.sleepUntil(std::min(target, wakeBy));
        return;
    }
}

}  // namespace

bool screenChangedSinceShown()
{
    return !vga.changed.empty();
}

void showFrameNow()
{
    if (framePending())
        present(host().realNow());
}

void resetPaceState()
{
    sliceEnd = 0;
    anchored = false;
    anchorClock = 0;
    speed = 1;
    lastPresent = -1;
    lastPresentClock = -1;
    presentCost = 0;
    frame.clear();
    unconverted = VgaArea{};
    lastPoll = -1;
    wakeBy = HUGE_VAL;
}

void waitUntil(double t)
{
    Host& h = host();
    // A trial run's waits only move the clock: nothing is shown, slept or stopped there.
    if (inTrial()) {
        h.virtualTime = std::max(h.virtualTime, t);
        return;
    }
    // A frame that falls due during the wait is shown at its time on the clock: the
    // clock stops there first (one already due is shown now).
    while (framePending()) {
        double due = lastPresentClock + h.frameSeconds();
        if (lastPresentClock >= 0 && due >= t)
            break;
        if (lastPresentClock >= 0 && due > h.virtualTime)
            h.virtualTime = due;
        double before = lastPresentClock;
        holdToRealTime();
        h.clockWaited();
        if (lastPresentClock == before)
            break;   // no time for it: the frame waits
    }
    if (t > h.virtualTime)
        h.virtualTime = t;
    holdToRealTime();
    h.clockWaited();
}

void endSlice()
{
    double now = host().virtualTime;
    // A slice that ran long (many clock reads) owes at most one slice.
    sliceEnd = std::max(sliceEnd + sliceSeconds, now - sliceSeconds);
    // Over when the slice is, also when the program ends inside it.
    struct PollDeadline {
        const double gap = host().longestPollGap();
        PollDeadline() { wakeBy = lastPoll >= 0 ? lastPoll + gap : HUGE_VAL; }
        ~PollDeadline() { wakeBy = HUGE_VAL; }
    } deadline;
    if (sliceEnd > now)
        waitUntil(sliceEnd);
    else
        holdToRealTime();
    lastPoll = std::isinf(deadline.gap) ? -1 : host().realNow();
}
