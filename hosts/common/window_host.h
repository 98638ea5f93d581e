// What both windows (hosts/sdl, hosts/win32) do alike, above their own system calls: the
// window's own keys (full screen, screenshot, scaling, volume) that the game never sees,
// the choices those keys keep (window_choices.h), the title (a replay's name, place and
// length; the sides the computer plays; a flash of what a key did), watching a replay
// (replay_viewer.h: Tab, Space, Left, Right, R, Esc), the frame last presented, and the
// poll. A host derives from it and supplies the calls below that are its system's.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/frame_scaling.h"
#include "hosts/common/replay_viewer.h"
#include "hosts/common/session.h"
#include "hosts/common/window_keys.h"
#include "hosts/common/window_choices.h"
#include "platform/key_script.h"

struct GameOptions;

class WindowHost : public SessionHost {
public:
    void setKeyScript(const KeyScript& script) override { keys.setScript(script); }
    std::string nextKey() override;
    double clockSpeed() override;
    // Polls at most two slices apart: a key (the player's Tab while the computer thinks)
    // waits no longer, and the window keeps its 91 polls a second evenly.
    double longestPollGap() override;
    // A frame every two slices at most: a missile moves evenly, two steps a frame, and
    // the frames come at the wakes for the polls.
    double frameSeconds() override { return longestPollGap(); }
    void tone(double start, double frequencyHz, double durationSeconds) override;
    bool gameEndedItself() override { return !stoppedByPlayer; }
    void watchReplay(const Replay& replay) override;
    bool replayAgain() override;
    void recordingStarted(const std::string&) override { recording = true; }
    // A line for the player on standard error (when there is one).
    void note(const std::string& line) override;
    // Text mode: standard output, and kept for the fatal dialog.
    void textOut(const std::string& text) override;

    // What the game printed in text mode (the fatal messages).
    std::string printed;
    bool recording = false;           // the recording's file has been begun

    // Set before the screen opens, from the command line and the kept choices.
    bool fullScreenAtStart = false;
    std::optional<ScaleMode> scaleMode;   // nothing: chosen by the window's size
    std::string replayName;               // the replay's name in the title while it plays
    // The options' full screen, scaling and volume, and the choices kept in folder's
    // window-choices.txt ("" for none kept), which the options override for their run.
    void useChoices(const GameOptions& options, const std::string& folder);
    void setVolume(int volume);
    // A line about the network game in the window's title (never in the game's screen).
    void showNetworkLine(const std::string& line);
    // The player closed the window, or left a replay with Esc: the game did not end itself.
    bool stoppedByPlayer = false;

protected:
    static constexpr const char* windowTitle = "Kessomar II";

    // The host's own calls.
    virtual bool hasWindow() const = 0;
    virtual void showTitle(const std::string& title) = 0;
    // Reads the window's events (the key handlers below act on them).
    virtual void readEvents() = 0;
    // The whole window drawn anew from the frame.
    virtual void redraw() = 0;
    virtual void toggleFullScreen() = 0;
    // The scaling the window uses now (the chosen one, or the window size's default).
    virtual ScaleMode scaleInUse() = 0;
    virtual void setSpeakerVolume(int volume) = 0;
    // At every poll: the speaker may rest once its last tone has played out.
    virtual void pauseSpeakerWhenIdle() = 0;
    // A key of the player's: a shot, and its sound, may follow.
    virtual void wakeSpeaker() {}
    virtual void sound(double start, double frequencyHz, double durationSeconds) = 0;

    // A window key pressed (repeated: held down; only the volume keys repeat).
    void windowKey(WindowKey key, bool repeated);
    // A game key pressed while a replay plays: true when the replay took it (then it
    // never reaches the game). Just after the replay's end the viewer's keys still meant
    // for it (withCtrlOrAlt: not the viewer's) are swallowed, and the text they bring
    // with them (textSwallowed). Let go: Tab, and the viewer's keys held.
    bool viewerKeyDown(ViewerKey key, bool repeated, bool withCtrlOrAlt = false);
    void viewerKeyUp(ViewerKey key);
    // The text of a key just swallowed: true once, then the text is the game's again.
    bool textSwallowed();
    // The window was closed: the game ends at the next leaveIfAsked.
    void closeRequested();
    // Ends the game when a key or the window asked (called where the host may unwind).
    void leaveIfAsked();
    // A key typed for the game.
    void queueKey(const std::string& key)
    {
        wakeSpeaker();
        keys.type(key);
    }
    bool keyWaiting() const { return !keys.empty(); }

    // How much of a present the host draws: the whole frame (the first, after the screen
    // opened), the changed part, or nothing (the same pixels again, or a seek, which shows
    // only where it ends).
    enum class Shown { Whole, Part, Nothing };
    // Keeps the changed rectangle of rgb (the whole frame) in frame.
    Shown keepFrame(const uint32_t* rgb, int x, int y, int width, int height);
    // The screen closed: no frame, the plain title.
    void screenClosed();
    void saveScreenshot();
    void flashTitle(const std::string& message);
    // The title after a flash has been shown long enough.
    void restoreTitle();
    void updateTitle();

    std::vector<uint32_t> frame;      // the frame last presented (empty: none yet)

private:
    void nextScaleMode();
    void stepVolume(int direction);
    void keepChoices();

    ScriptedKeyboard keys;            // the key script, then typed keys until a poll takes them
    double titleUntil = -1;           // real time a flash (a screenshot, the volume) is shown until
    std::string shownTitle = windowTitle;
    std::string networkLine;          // the network's last word, for the title
    int lastShotNumber = 0;
    bool fastReplay = false;          // Tab is held while a replay plays
    bool swallowText = false;         // the text of a key swallowed is swallowed with it
    ReplayViewer viewer;
    bool playAgain = false;           // a seek back: the replay plays again from its start
    bool leaveAsked = false;          // a seek back, Esc in a replay, the window closed
    bool fullSpeed = false;           // the clock runs at full speed (a seek, an idle stretch)
    bool redrawAfterSeek = false;     // frames came while seeking: the window is drawn whole after it
    int volume = defaultVolume;
    std::string choicesPath;          // where the keys' choices are kept ("" nowhere)
    WindowChoices choices;
};
