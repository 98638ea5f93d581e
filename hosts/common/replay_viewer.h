// Watching a replay, as the window and the page show one: its name, where it is and how
// long it is (for the title or the page), pause, seeking 10 s back and forth, and idle
// stretches shortened. None of it reaches the game: the replay's keys come at their polls
// and the clock reads as it did; only how fast the clock runs against real time, and
// which frames are shown, change. Seeking forward runs the game at full speed, without
// showing it, to the time sought; seeking back plays the replay again from its start
// the same way (the host ends the game and the session starts it afresh).
#pragma once
#include <optional>
#include <string>

#include "platform/replay_format.h"

class ReplayViewer {
public:
    // How far a seek moves, and how long the screen must stay unchanged before the
    // stretch is shortened (played at full speed until the screen changes again).
    static constexpr double seekSeconds = 10;
    static constexpr double idleSeconds = 3;
    // The clock speed of "full speed": a ten-minute game in well under a second.
    static constexpr double fullSpeed = 1e6;

    // A replay starts (again) from its beginning; name is what the title calls it.
    void start(const Replay& replay, const std::string& name);
    // The replay is still being played (it ends where its keys and end line do).
    bool watching() const;

    void togglePause() { paused = !paused; }
    bool isPaused() const { return paused && !seekTarget; }
    // Idle stretches at their real length, or shortened (the default).
    void toggleRealLength() { realLength = !realLength; }
    bool playsRealLength() const { return realLength; }
    // Seek by seconds (negative: back) from clock time now. true when the replay must be
    // played again from its start to get there.
    bool seek(double seconds, double now);
    bool seeking() const { return seekTarget.has_value(); }

    // At every wait of the clock (the host's clockSpeed): how fast the clock runs now.
    // fastHeld is Tab held; screenChanged that the screen has changed since the last frame.
    double clockSpeed(double now, bool fastHeld, bool screenChanged);
    // A frame was shown at clock time now.
    void frameShown(double now) { lastChange = now; }
    // Frames are shown while not seeking (a seek shows only where it ends).
    bool wantsFrames() const { return !seekTarget; }

    // The viewer's own keys. Just after the replay's end they are still meant for the
    // viewer (a Right that seeks to the end, a Space to pause it): a press within
    // afterEndSeconds of the end, and the repeats of a key held down since, are swallowed:
    // they reach neither the game nor a recording. Any other key is the player's at once.
    enum Key { PauseKey, BackKey, ForwardKey, RealLengthKey, FastKey };
    static constexpr double afterEndSeconds = 1;
    // A press (repeat: the key repeating while held) at clock time now, which runs at real
    // time once the replay has ended: true when the viewer takes it (always while the
    // replay plays), false when it is the game's.
    bool takesKey(Key key, bool repeat, double now);
    void keyReleased(Key key) { heldKeys &= ~(1u << key); }

    // "NAME 1:23 / 10:00", with "paused", "seeking" or "idle at real length" after it.
    std::string status(double now) const;
    double length() const { return replayLength; }

private:
    bool active = false;
    std::string name;
    double replayLength = 0;            // clock seconds
    bool paused = false;
    bool realLength = false;
    std::optional<double> seekTarget;
    double lastChange = 0;              // clock time the screen last changed
    bool skippingIdle = false;
    std::optional<double> endedAt;      // clock time the viewer first saw the replay ended
    unsigned heldKeys = 0;              // viewer keys down since the viewer took them

    // Notes the end of the replay the first time it is seen.
    void noteEnd(double now);
};

// Clock seconds as m:ss (h:mm:ss from an hour up).
std::string clockText(double seconds);
