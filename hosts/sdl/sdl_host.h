// The native window host: an SDL2 window, the frame scaled into it (whole numbers, fit or
// stretch) through its window surface, the keyboard as DOS key strings, the performance
// counter as real time, PC-speaker tones through its speaker (speaker.h). What both
// windows do alike (their own keys, title, replay viewing) is hosts/common/window_host.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "hosts/common/frame_scaling.h"
#include "hosts/common/window_host.h"
#include "hosts/sdl/speaker.h"
#include "platform/host.h"
#include "platform/keyboard.h"

// Kept out of this header so that main() need not see SDL (and SDL need not rename it).
struct SDL_Window;
union SDL_Event;

class SdlHost : public WindowHost {
public:
    // The clock starts at the given seconds since midnight, or at the local time of day.
    explicit SdlHost(std::optional<double> timeOfDay = std::nullopt);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    bool openScreen() override;
    void closeScreen() override;
    void present(const uint32_t* rgb, int x, int y, int width, int height) override;
    double realNow() override;
    void sleepUntil(double t) override;
    double timeOfDayAtStart() override { return startTimeOfDay; }
    // Folder of the running program, for the data folder beside it ("" when unknown).
    std::string programFolder();

protected:
    bool hasWindow() const override { return window != nullptr; }
    void showTitle(const std::string& title) override;
    // Reads the events when some may wait (eventsMayWait).
    void readEvents() override;
    void redraw() override;
    void toggleFullScreen() override;
    ScaleMode scaleInUse() override { return layoutMode; }
    void setSpeakerVolume(int volume) override { speaker.setVolume(volume); }
    void pauseSpeakerWhenIdle() override { speaker.closeWhenIdle(); }
    void wakeSpeaker() override { speaker.wake(); }
    void sound(double start, double frequencyHz, double durationSeconds) override
    {
        speaker.tone(start, frequencyHz, durationSeconds);
    }

private:
    // Reads the window's events into the key queue; ends the program when it is closed.
    void pumpEvents();
    // Might events be waiting that pumpEvents would read?
    bool eventsMayWait();
    // One event; true when it closes the window.
    bool handleEvent(const SDL_Event& event, bool& exposed);
    // A key while a replay plays: true when the replay took it (window keys act as ever).
    bool replayKey(const SDL_Event& event);
    // Draws a rectangle of the frame into the window surface and shows it; the whole
    // window (borders too) when full.
    void draw(int x, int y, int width, int height, bool full);

    SDL_Window* window = nullptr;
    FrameLayout layout;               // for the window's size and mode below
    int layoutWidth = -1, layoutHeight = -1;
    ScaleMode layoutMode = ScaleMode::Integer;
    int displayFd = -1;               // the X11 display connection, when there is one
    bool framePushed = false;         // a present since the events were last read
    double lastPump = 0;              // real time the events were last read

    uint64_t startCounter = 0;
    double counterFrequency = 1;
    double startTimeOfDay = 0;

    Speaker speaker;
};
