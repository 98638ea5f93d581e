// The Windows window host: a window drawn with GDI (the frame scaled into a buffer of the
// window's size by whole numbers, fit or stretch, and the changed rectangle handed to
// StretchDIBits), the keyboard as DOS key strings, the performance counter as real time,
// sleeping in MsgWaitForMultipleObjects, the PC speaker through waveOut. What both windows
// do alike (their own keys, title, replay viewing) is hosts/common/window_host.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/frame_scaling.h"
#include "hosts/common/window_host.h"
#include "hosts/win32/wave_out.h"

class Win32Host : public WindowHost {
public:
    // The clock starts at the given seconds since midnight, or at the local time of day.
    explicit Win32Host(std::optional<double> timeOfDay = std::nullopt);
    ~Win32Host() override;
    Win32Host(const Win32Host&) = delete;
    Win32Host& operator=(const Win32Host&) = delete;


    bool openScreen() override;
    void closeScreen() override;
    void present(const uint32_t* rgb, int x, int y, int width, int height) override;
    double realNow() override;
    void sleepUntil(double t) override;
    double timeOfDayAtStart() override { return startTimeOfDay; }


    // The window procedure's way in (it only notes what happened; the game acts on it
    // after the messages are read, since nothing may unwind through the system's frames).
    long long handleMessage(unsigned message, unsigned long long wParam, long long lParam);

protected:
    bool hasWindow() const override { return window != nullptr; }
    void showTitle(const std::string& title) override;
    void readEvents() override;
    void redraw() override;
    void toggleFullScreen() override;
    ScaleMode scaleInUse() override { return layoutMode; }
    void setSpeakerVolume(int volume) override { speaker.setVolume(volume); }
    void pauseSpeakerWhenIdle() override { speaker.pauseWhenIdle(); }
    void sound(double start, double frequencyHz, double durationSeconds) override;

private:
    // Reads the window's messages; ends the program when it was closed.
    void pumpMessages();
    void keyDown(unsigned virtualKey, bool repeated);
    void keyUp(unsigned virtualKey);
    void character(unsigned utf16);
    // The window's buffer follows its size; the whole frame is drawn into it anew.
    void resize(int width, int height);
    // Draws a rectangle of the frame into the buffer and shows that part of it.
    void draw(int x, int y, int width, int height);
    void showBuffer(int x, int y, int width, int height);
    bool isFullScreen() const;

    void* window = nullptr;                // HWND
    std::vector<uint32_t> buffer;          // the window's pixels
    int bufferWidth = 0, bufferHeight = 0;
    FrameLayout layout;
    ScaleMode layoutMode = ScaleMode::Integer;
    long windowedStyle = 0;                // the window's style before full screen
    std::vector<unsigned char> windowedPlacement;   // its WINDOWPLACEMENT then
    bool timerRaised = false;              // timeBeginPeriod(1) in force

    long long startCounter = 0;
    double counterFrequency = 1;
    double startTimeOfDay = 0;
    WaveOut speaker;
    bool audioTried = false;
};
