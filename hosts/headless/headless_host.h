// The headless host: a virtual clock, keys from a script, tones into a log, frames kept
// only in the adapter. Runs are exact and reproducible.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "hosts/common/session.h"
#include "platform/key_script.h"
#include "platform/replay.h"

struct ToneRecord {
    double start;
    double frequency;
    double duration;
};

// Thrown from a poll or wait once the script is used up and the idle time has passed.
struct RunStopped {};

class HeadlessHost : public SessionHost {
public:
    explicit HeadlessHost(double timeOfDay = 12 * 3600.0);

    void setScript(const KeyScript& script);
    void setIdle(double seconds) { idleSeconds = seconds; }
    // Keys come from a replay instead of a script: the run stops where the recorded one
    // was stopped, else the idle time after the replay's last key (or its end).
    void playReplay(const Replay& replay);
    void setKeyScript(const KeyScript& script) override { setScript(script); }
    void watchReplay(const Replay& replay) override { playReplay(replay); }
    // The game, until it ends or the run stops (ExitStopped).
    int runGame(void (*program)()) override;
    bool gameEndedItself() override { return !stopped; }
    void note(const std::string& line) override { notes.push_back(line); }
    // A script's keys wait for their side's turn; the run stops only at a poll.
    bool joinNetworkGame() override
    {
        stopOnlyAtPolls = true;
        return true;
    }
    // What a shot: or state: token does (the run sets these).
    std::function<void(const std::string&)> onShot;
    std::function<void(const std::string&)> onState;
    // Frames as a window would show them, with the time they are shown and the rectangle
    // that changed (x, y, width, height); none when unset. Before pixelsFrom (clock
    // seconds) they come without pixels (null): the frame is in display memory then.
    std::function<void(double, const uint32_t*, int, int, int, int)> onFrame;
    double pixelsFrom = 0;

    bool openScreen() override;
    void closeScreen() override;
    bool wantsFrames() override { return bool(onFrame); }
    bool wantsPixels() override { return virtualTime >= pixelsFrom; }
    void present(const uint32_t* rgb, int x, int y, int width, int height) override
    {
        onFrame(virtualTime, rgb, x, y, width, height);
    }
    std::string nextKey() override;
    double realNow() override { return virtualTime; }
    void sleepUntil(double) override {}
    void clockWaited() override
    {
        if (!stopOnlyAtPolls)
            checkStop();
    }
    double timeOfDayAtStart() override { return startTimeOfDay; }
    void tone(double start, double frequencyHz, double durationSeconds) override;
    void textOut(const std::string& text) override;

    bool displayAvailable = true;     // false: setting the graphics mode fails
    bool screenOpen = false;
    std::vector<ToneRecord> tones;    // every tone played, while keepTones
    bool keepTones = true;
    std::string textOutput;           // everything written in text mode
    bool echoText = true;             // text mode also goes to standard output
    int polls = 0;                    // keyboard polls so far
    bool stopped = false;             // the run was stopped (RunStopped)
    std::vector<std::string> notes;   // the session's notes (a replay of another version ...)

private:
    void checkStop();
    bool stopOnlyAtPolls = false;     // a network game stops at a poll, never inside a wait
    KeyScriptPlayer player;
    double scriptDoneAt = -1;         // virtual time at which the script was used up
    double idleSeconds = 1;
    int64_t keysUntilPoll = 0;        // the script counts as used up no sooner
    double stopAt = -1;               // where a replay's recording was stopped:
    int64_t stopAtPolls = 0;          // its time and the polls completed by then
    double startTimeOfDay;
};
