// The native window host: an SDL2 window, the frame scaled into it (whole numbers, fit or
// stretch) through its window surface, the keyboard as DOS key strings, screenshots, the
// performance counter as real time, PC-speaker tones through its speaker (speaker.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "hosts/common/replay_viewer.h"
#include "hosts/common/session.h"
#include "hosts/common/window_choices.h"
#include "platform/key_script.h"
#include "hosts/sdl/frame_scaling.h"
#include "hosts/sdl/options.h"
#include "hosts/sdl/speaker.h"
#include "platform/host.h"
#include "platform/keyboard.h"

// Kept out of this header so that main() need not see SDL (and SDL need not rename it).
struct SDL_Window;
union SDL_Event;

class SdlHost : public SessionHost {
public:
    // The clock starts at the given seconds since midnight, or at the local time of day.
    explicit SdlHost(std::optional<double> timeOfDay = std::nullopt);
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // Keys handed out at the first polls, before the window's own (keys and waits only).
    void setKeyScript(const KeyScript& script) override { keys.setScript(script); }

    bool openScreen() override;
    void closeScreen() override;
    void present(const uint32_t* rgb, int x, int y, int width, int height) override;
    std::string nextKey() override;
    double realNow() override;
    void sleepUntil(double t) override;
    double clockSpeed() override;
    // A line about the network game in the window's title (never in the game's screen).
    void showNetworkLine(const std::string& line);
    double timeOfDayAtStart() override { return startTimeOfDay; }
    void tone(double start, double frequencyHz, double durationSeconds) override;
    void textOut(const std::string& text) override;
    // Folder of the running program, for the data folder beside it ("" when unknown).
    std::string programDirectory();

    // Set before the screen opens, from the command line.
    bool fullScreenAtStart = false;
    std::optional<ScaleMode> scaleMode;   // nothing: chosen by the window's size
    // The speaker's volume, 0 to 100.
    void setVolume(int volume);
    // The choices that the window's keys change (the volume, the scaling) are kept in
    // path ("" for nowhere), which holds kept before they change.
    void keepChoicesIn(const std::string& path, const WindowChoices& kept);
    // The player closed the window, or left a replay with Esc: the game did not end itself.
    bool stoppedByPlayer = false;
    bool gameEndedItself() override { return !stoppedByPlayer; }
    // The replay's name in the title while it plays.
    std::string replayName;
    void watchReplay(const Replay& replay) override;
    bool replayAgain() override;

private:
    // Reads the window's events into the key queue; ends the program when it is closed.
    void pumpEvents();
    // Might events be waiting that pumpEvents would read?
    bool eventsMayWait();
    // One event; true when it closes the window.
    bool handleEvent(const SDL_Event& event, bool& exposed);
    // A key while a replay plays: Tab held runs it fast, Space pauses, Left and Right
    // seek, R plays idle stretches at their real length, Esc leaves, the rest are ignored.
    // Just after the replay's end it swallows the viewer's keys still meant for it.
    bool replayKey(const SDL_Event& event);
    bool swallowText = false;   // the text of a key swallowed is swallowed with it
    // The title: the replay's name, place and length while one plays; else the game's.
    void updateTitle();
    void queueKey(const std::string& key);
    // Draws a rectangle of the frame into the window surface and shows it; the whole
    // window (borders too) when full.
    void draw(int x, int y, int width, int height, bool full);
    void redraw();
    void toggleFullScreen();
    // The window's own keys (key_translation.h): true when the key was one.
    bool windowKey(const SDL_Event& event);
    // Ctrl+F5 and PrintScreen: the frame as kessomar2-NNNN.png in the game's folder,
    // its name in the window's title for a while.
    void saveScreenshot();
    // Ctrl+F6: integer, fit, stretch and round again; Ctrl+F7, Ctrl+F8: the volume.
    void nextScaleMode();
    void stepVolume(int direction);
    void keepChoices();
    // The title says what just happened for a while ("Kessomar II: volume 60").
    void flashTitle(const std::string& message);
    // The title after a flash has been shown long enough.
    void restoreTitle();

    SDL_Window* window = nullptr;
    FrameLayout layout;               // for the window's size and mode below
    int layoutWidth = -1, layoutHeight = -1;
    ScaleMode layoutMode = ScaleMode::Integer;
    std::vector<uint32_t> frame;      // the frame last presented (empty: none yet)
    int displayFd = -1;               // the X11 display connection, when there is one
    double titleUntil = -1;           // real time the title tells a flash (a screenshot, the volume) until
    std::string shownTitle = "Kessomar II";   // the window's title now
    std::string networkLine;          // the network's last word, for the title
    int lastShotNumber = 0;
    bool framePushed = false;         // a present since the events were last read
    double lastPump = 0;              // real time the events were last read
    ScriptedKeyboard keys;            // the key script, then typed keys until a poll takes them
    bool fastReplay = false;          // Tab is held while a replay plays
    ReplayViewer viewer;
    bool playAgain = false;           // a seek back: the replay plays again from its start
    bool fullSpeed = false;           // the clock runs at full speed (a seek, an idle stretch)
    bool redrawAfterSeek = false;     // frames came while seeking: the window is drawn whole after it

    uint64_t startCounter = 0;
    double counterFrequency = 1;
    double startTimeOfDay = 0;

    Speaker speaker;
    int volume = defaultVolume;
    std::string choicesPath;          // where the keys' choices are kept ("" nowhere)
    WindowChoices choices;
};
