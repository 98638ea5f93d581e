// The contract between the platform services and a host (window, headless, browser).
// Only hosts/ implement it; the game never sees it.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>

class Host {
public:
    virtual ~Host() = default;
    // Graphics mode on: false when there is no display that can show it.
    virtual bool openScreen() = 0;
    // Back to text mode: the window (if any) goes away.
    virtual void closeScreen() = 0;
    // Does the host show frames at all (the headless one does not)? Asked when the host is
    // set: display memory's changed area is kept only for a host that shows frames.
    virtual bool wantsFrames() { return true; }
    // Show a 640 x 480 frame of 0xAARRGGBB pixels, of which only the rectangle at x, y of
    // width x height pixels has changed since the last present (the first is all of it).
    virtual void present(const uint32_t* rgb, int x, int y, int width, int height) = 0;
    // Does the next present need the frame's pixels? One that does not comes at the same
    // moment with the same rectangle and rgb null (the frame is then in display memory,
    // vga); the next one with pixels gets a whole frame again.
    virtual bool wantsPixels() { return true; }
    // The key string for this poll ("" when none): one character, or NUL and a scan code.
    // Keys typed meanwhile wait in a KeyBuffer (platform/keyboard.h), which holds 15.
    virtual std::string nextKey() = 0;
    // Real monotonic seconds since the host started. A host without a real clock (the
    // headless one) answers virtualTime: it is then never ahead of it nor behind.
    virtual double realNow() = 0;
    // Sleep until realNow() >= t (a time still to come), taking the host's events meanwhile;
    // it may end sooner when a key arrives.
    virtual void sleepUntil(double t) = 0;
    // A wait on the emulated clock has ended (the headless host ends its run here).
    virtual void clockWaited() {}
    // The shortest time between two frames shown (a display's refresh).
    virtual double frameSeconds() { return 1.0 / 60; }
    // The longest real time the pace sleeps after a poll before the next one comes (a window
    // that keeps its polls even; none: a few slices run ahead and are slept off at once).
    virtual double longestPollGap() { return HUGE_VAL; }
    // How many times as fast as real time the clock runs: 1, or more while a replay is
    // watched fast. Asked at every wait, so a change takes effect at once.
    virtual double clockSpeed() { return 1; }
    // Seconds since local midnight when virtualTime was 0.
    virtual double timeOfDayAtStart() = 0;
    // A square-wave tone from start (on virtualTime) for duration seconds.
    virtual void tone(double start, double frequencyHz, double durationSeconds) = 0;
    // Text-mode output (the fatal messages): standard output.
    virtual void textOut(const std::string& text) = 0;

    // The emulated machine's clock in seconds since the host started. Only the platform's
    // pace moves it; every host runs on it, so all of them see the same times.
    double virtualTime = 0;
};

void setHost(Host* host);
Host& host();

// A replay watched with Tab held runs this many times as fast, in the window and the page.
constexpr double fastReplaySpeed = 4;
// The clockSpeed of a host that shows replays: fastReplaySpeed while one plays and the
// player holds fast, else 1.
double watchedReplaySpeed(bool fastHeld);

// For a host that holds the game still (a paused replay): whether the screen has changed
// since the last frame it was shown, and that frame brought up to date now.
bool screenChangedSinceShown();
void showFrameNow();
