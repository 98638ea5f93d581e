// The headless host: a virtual clock, keys from a script, tones into a log, frames kept
// only in the adapter. Runs are exact and reproducible.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "hosts/headless/key_script.h"
#include "platform/host.h"

struct ToneRecord {
    double start;
    double frequency;
    double duration;
};

// Thrown from a poll or wait once the script is used up and the idle time has passed.
struct RunStopped {};

class HeadlessHost : public Host {
public:
    explicit HeadlessHost(double timeOfDay = 12 * 3600.0);

    void setScript(const KeyScript& script);
    void setIdle(double seconds) { idleSeconds = seconds; }
    // What a shot: or state: token does (the run sets these).
    std::function<void(const std::string&)> onShot;
    std::function<void(const std::string&)> onState;

    bool openScreen() override;
    void closeScreen() override;
    bool wantsFrames() override { return false; }
    void present(const uint32_t*, int, int, int, int) override {}
    std::string nextKey() override;
    double realNow() override { return virtualTime; }
    void sleepUntil(double) override {}
    void clockWaited() override { checkStop(); }
    double timeOfDayAtStart() override { return startTimeOfDay; }
    void tone(double start, double frequencyHz, double durationSeconds) override;
    void textOut(const std::string& text) override;
    std::string programDirectory() override { return programDir; }

    bool displayAvailable = true;     // false: setting the graphics mode fails
    bool screenOpen = false;
    std::vector<ToneRecord> tones;
    std::string textOutput;           // everything written in text mode
    std::string programDir;
    bool echoText = true;             // text mode also goes to standard output
    int polls = 0;                    // keyboard polls so far

private:
    void checkStop();
    KeyScriptPlayer player;
    double scriptDoneAt = -1;         // virtual time at which the script was used up
    double idleSeconds = 1;
    double startTimeOfDay;
};
