// The command line of kessomar2: GNU-style long options, read from one table, and the
// folders they name (the game's folder, or the player's own data folder).
#pragma once
#include <optional>
#include <string>
#include <vector>
#include "hosts/common/command_line.h"
#include "hosts/common/player_folder.h"
#include "opponent/opponent.h"

enum class ScaleMode { Integer, Fit, Stretch };
// The modes by the names the command line and the kept choices use: integer, fit, stretch.
std::optional<ScaleMode> scaleModeNamed(const std::string& name);
std::string scaleModeName(ScaleMode mode);

struct GameOptions {
    bool fullScreen = false;
    ScaleMode scale = ScaleMode::Integer;
    bool scaleGiven = false;         // --scale was on the command line
    std::optional<int> volume;       // --volume, 0 to 100; nothing for the kept one
    std::string dir;                 // --dir; "" for the current folder
    bool userDir = false;            // --user-dir
    OpponentSides opponent = OpponentSides::None;   // --opponent: sides the computer plays
    int level = defaultOpponentLevel;               // --level
    std::optional<double> timeOfDay; // --time; nothing for the local time of day
    std::string keys;                // --keys: a key script for the first polls
    std::string replay;              // --replay: a replay file to watch, then play on
    NetOptions net;                  // --host, --join, --watch: a game across machines
};

struct ParsedCommandLine {
    enum Action { Run, Help, Version, Bad } action = Run;
    GameOptions options;
    std::string error;               // why the command line is bad
};

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);
// The options and what they do, one line each, for --help and for a bad command line.
std::string usageText();
// What a window program does with a command line that runs no game: --help and --version
// answered on standard output, a bad one on standard error; the exit status then, or
// nothing when the game is to run.
std::optional<int> answerWithoutGame(const ParsedCommandLine& command);

// The folder the game reads and writes its files in, for the options given: "." without
// --dir or --user-dir. The user folder is created on first use. "" and a reason in error
// when the folder cannot be had.
std::string gameFolderFor(const GameOptions& options, std::string& error);

// The session of a window's options (both windows): the keys, time, opponent, replay and
// folders. ExitEnded when it can run; else the status to end with and why in error
// (folderFailed: the game's folder could not be had, which a dialog says too).
struct SessionPlan;
int planWindowSession(const GameOptions& options, SessionPlan& plan, std::string& error, bool& folderFailed);
