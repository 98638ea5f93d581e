// The browser host: frames into the page's canvas, browser keys as the game's key strings,
// tones on a WebAudio square oscillator, and a yield to the browser whenever the game waits.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "hosts/common/replay_viewer.h"
#include "hosts/common/session.h"
#include "platform/clock.h"
#include "platform/key_script.h"
#include "platform/host.h"
#include "platform/keyboard.h"

class WebHost : public SessionHost {
public:
    // The clock starts at the given seconds since midnight, or at the local time of day.
    explicit WebHost(std::optional<double> timeOfDay = std::nullopt);

    // Keys handed out at the first polls, before the page's own (keys and waits only).
    void setKeyScript(const KeyScript& script) override { keys.setScript(script); }

    bool openScreen() override;
    void closeScreen() override;
    void present(const uint32_t* rgb, int x, int y, int width, int height) override;
    std::string nextKey() override;
    double realNow() override;
    void sleepUntil(double t) override;
    double clockSpeed() override;
    // A frame every two slices at most, as in the windows: a missile moves evenly, two
    // steps a frame, and the browser puts a sixth fewer frames of a flight on the screen.
    double frameSeconds() override { return 2 * sliceSeconds; }
    double timeOfDayAtStart() override { return startTimeOfDay; }
    void tone(double start, double frequencyHz, double durationSeconds) override;
    void textOut(const std::string& text) override;

    // Mounts the browser's stored folder at dir and fills it from storage; blocks (through
    // the browser's event loop) until that is done, so the game reads the settings file.
    static void loadSavedFiles(const std::string& dir);
    // Writes the stored folder back to the browser's storage (called after every save).
    static void storeSavedFiles();
    // The page says that the game is over (status 0) or stopped on a fatal message.
    void gameEnded(int status);
    // The player left a network game ("Leave the game"): the run ends at its next poll, as
    // a stopped one, and the other side is told.
    void leaveGame();
    bool gameEndedItself() override { return !left; }
    // A replay plays from the start: the page says so, and where it is, until it has
    // played; its buttons (and Space, Left, Right, R) pause it, seek and play idle
    // stretches at their real length.
    void watchReplay(const Replay& replay) override;
    bool replayAgain() override;
    // The page offers the recording for saving.
    void recordingStarted(const std::string& path) override;
    // A note goes to the browser's console.
    void note(const std::string& line) override;

private:
    // Hands the browser its event loop for about the given milliseconds.
    void yieldToBrowser(double milliseconds);

    double startMilliseconds = 0;     // the browser's clock at now() == 0
    double startTimeOfDay = 0;
    double lastYield = 0;             // when the browser last had its event loop
    ScriptedKeyboard keys;            // the key script, then the page's keys until a poll takes them
    // The page's replay commands since the last poll.
    void takeReplayCommands();
    void showReplayStatus();
    void presentAfterSeek();

    bool watching = false;            // a replay plays, and the page says so
    bool left = false;                // the player left the network game
    ReplayViewer viewer;
    bool playAgain = false;           // a seek back: the replay plays again from its start
    bool fullSpeed = false;           // the clock runs at full speed (a seek, an idle stretch)
    bool redrawAfterSeek = false;     // frames came while seeking: the canvas gets the whole frame after it
    std::string shownStatus;
    std::string shownOpponent;        // the sides the computer plays, as the page shows them
    std::vector<uint32_t> canvasFrame;  // the last frame, as the canvas's RGBA bytes
};
