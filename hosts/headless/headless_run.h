// One run of the game on the headless host, as kessomar2-headless makes it.
#pragma once
#include <limits>
#include <optional>
#include <string>
#include <vector>
#include "hosts/headless/headless_host.h"
#include "opponent/opponent.h"
#include "platform/key_script.h"
#include "platform/replay.h"

struct HeadlessOptions {
    std::string dir = ".";            // the game's folder
    bool dirNamed = false;            // --dir named it
    double timeOfDay = 12 * 3600.0;   // virtual clock at the start
    std::string keys;                 // key script
    std::string keysFile;             // a file of key script, played before keys
    std::optional<KeyScript> script;  // both as readKeyScripts read them, when read already
    double idle = 1;                  // seconds after the script is used up
    std::string shotFile;             // written when the run ends
    std::string stateFile;
    std::string tonesFile;
    std::string dataDir;              // data folder beside the program ("" for none)
    bool displayAvailable = true;
    OpponentSides opponent = OpponentSides::None;   // sides the computer plays
    int opponentLevel = defaultOpponentLevel;
    std::optional<Replay> replay;     // keys (and start) from a replay instead of the script
    // A replay plays in dir (tests look at what it leaves there), or as the program plays
    // it: in a temporary folder of its own (see SessionPlan).
    bool replayInTemporaryFolder = false;
    bool keepTones = true;            // keep the tones for the result (the program: for --tones)
    std::string recordFile;           // the run recorded as a replay
    std::string apngFile;             // the run as an animated picture
    double apngFrom = 0;              // its first and last clock seconds
    double apngTo = std::numeric_limits<double>::infinity();
    SessionNet* net = nullptr;        // a game across machines, linked before the run
};

struct HeadlessResult {
    int exitStatus = 0;
    std::string textOutput;          // what the game printed in text mode
    std::string error;               // a bad script or an unwritable output file
    std::vector<ToneRecord> tones;   // every tone played, the bell included (with keepTones)
    double virtualTime = 0;          // when the run ended
    int polls = 0;                   // keyboard polls made
    std::vector<std::string> warnings;   // a replay played with other files, or that went astray
};

// Runs the game from startUp with a fresh state (a session, see SessionPlan); the globals
// (game state, adapter) keep what the run left, for the caller to inspect. A replay plays
// in options.dir (or a temporary folder), whose settings file must be missing or the one
// the replay began with (it is written when missing); otherwise nothing is played and
// the exit status is ExitUsage.
HeadlessResult runHeadless(const HeadlessOptions& options);
// The key file's script (at most largestKeysFile bytes), then --keys's; or why not.
constexpr size_t largestKeysFile = size_t(4) << 20;
KeyScriptParse readKeyScripts(const HeadlessOptions& options);
// Screenshot of the adapter's visible screen as PNG; false when the file cannot be written.
bool writeScreenPng(const std::string& path);
bool writeTonesCsv(const std::string& path, const std::vector<ToneRecord>& tones);
