// The contract between the platform services and a host (window, headless, browser).
// Only hosts/ implement it; the game never sees it.
#pragma once
#include <cstdint>
#include <string>

class Host {
public:
    virtual ~Host() = default;
    // Graphics mode on: false when there is no display that can show it.
    virtual bool openScreen() = 0;
    // Back to text mode: the window (if any) goes away.
    virtual void closeScreen() = 0;
    // Does the host show frames at all (the headless one does not)?
    virtual bool wantsFrames() { return true; }
    // Show a 640 x 480 frame of 0xAARRGGBB pixels.
    virtual void present(const uint32_t* rgb) = 0;
    // The next key string waiting ("" when none): one character, or NUL and a scan code.
    virtual std::string nextKey() = 0;
    // Monotonic seconds since the host started.
    virtual double now() = 0;
    // The game reads its clock (timer, tickCount): the headless host charges time for it.
    virtual double readClock() { return now(); }
    // Wait until now() >= t, keeping the host responsive meanwhile.
    virtual void sleepUntil(double t) = 0;
    // Seconds since local midnight at now() == 0.
    virtual double timeOfDayAtStart() = 0;
    // A square-wave tone from start (host seconds) for duration seconds.
    virtual void tone(double start, double frequencyHz, double durationSeconds) = 0;
    // Text-mode output (the fatal messages): standard output.
    virtual void textOut(const std::string& text) = 0;
    // Folder of the running program, for the data folder beside it ("" when unknown).
    virtual std::string programDirectory() { return ""; }
};

void setHost(Host* host);
Host& host();
