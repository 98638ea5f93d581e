// One run of the game on the headless host, as kessomar2-headless makes it.
#pragma once
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>
#include "hosts/headless/headless_host.h"
#include "opponent/opponent.h"
#include "platform/replay.h"

struct HeadlessResult;

struct HeadlessOptions {
    std::string dir = ".";            // the game's current directory
    double timeOfDay = 12 * 3600.0;   // virtual clock at the start
    std::string keys;                 // key script
    std::string keysFile;             // a file of key script, played before keys
    double idle = 1;                  // seconds after the script is used up
    std::string shotFile;             // written when the run ends
    std::string stateFile;
    std::string tonesFile;
    std::string dataDir;              // data folder beside the program ("" for none)
    bool displayAvailable = true;
    OpponentSides opponent = OpponentSides::None;   // sides the computer plays
    int opponentLevel = defaultOpponentLevel;
    std::optional<Replay> replay;     // keys (and start) from a replay instead of the script
    std::string recordFile;           // the run recorded as a replay
    std::string apngFile;             // the run as an animated picture
    double apngFrom = 0;              // its first and last clock seconds
    double apngTo = std::numeric_limits<double>::infinity();
    // A network game: begun once the game's folder is set (false: the run does not start,
    // with why), finished after the run.
    std::function<bool(HeadlessHost&, std::string& why)> beginNet;
    std::function<void(HeadlessHost&, HeadlessResult&)> finishNet;
};

// Fatal: the game's fatal message, or an output file that could not be written.
enum HeadlessExit { ExitEnded = 0, ExitFatal = 1, ExitStopped = 2, ExitUsage = 64 };

struct HeadlessResult {
    int exitStatus = 0;
    std::string textOutput;          // what the game printed in text mode
    std::string error;               // a bad script or an unwritable output file
    std::vector<ToneRecord> tones;   // every tone played, the bell included
    double virtualTime = 0;          // when the run ended
    int polls = 0;                   // keyboard polls made
    std::vector<std::string> warnings;   // a replay played with other files, or that went astray
};

// Runs the game from startUp with a fresh state; the globals (game state, adapter) keep
// what the run left, for the caller to inspect. A replay plays in options.dir, whose
// settings file must be missing or the one the replay began with (it is written when
// missing); otherwise nothing is played and the exit status is ExitUsage.
HeadlessResult runHeadless(const HeadlessOptions& options);
// Screenshot of the adapter's visible screen as PNG; false when the file cannot be written.
bool writeScreenPng(const std::string& path);
bool writeTonesCsv(const std::string& path, const std::vector<ToneRecord>& tones);
