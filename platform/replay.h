// Replays: a game is the time of day it started at, the settings file it found, and
// which key came at which keyboard poll. The file format, and the recorder and player
// that every host drives through pollKey.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr int replayFormatVersion = 1;

// The program's version, as the build gives it.
const char* programVersion();

struct ReplayKey {
    int64_t poll = 0;           // the keyboard poll that returned it, from 1
    std::string key;            // one character, or NUL and a scan code
};

// What a run starts from besides its keys.
struct ReplayStart {
    double timeOfDay = 0;                 // seconds since midnight at the start
    std::optional<std::string> settings;  // the settings file's bytes, or none
    std::string titleSha256;              // of the title picture, "" when there is none
};

struct ReplayEnd {
    int64_t polls = 0;          // keyboard polls the recorded run completed
    double time = 0;            // clock seconds at which it ended
    bool gameEnded = false;     // the game ended itself; else the host stopped it there
};

struct Replay {
    int formatVersion = replayFormatVersion;
    std::string programVersion;           // of the program that recorded it
    ReplayStart start;
    std::vector<ReplayKey> keys;          // polls strictly rising
    std::optional<ReplayEnd> end;         // missing when the recording never finished
};

// The replay in a text, or "line N: why" for the first line that does not read.
struct ReplayParse {
    Replay replay;
    std::string error;
};
ReplayParse parseReplay(const std::string& text);
// The file read and parsed; the error names the file and the line.
ReplayParse loadReplay(const std::string& path);
// The whole replay as its file holds it (recording writes the same lines as it goes).
std::string formatReplay(const Replay& replay);
// Time of day as HH:MM:SS.ss..., with as many decimals as it takes to read back exactly.
std::string formatTimeOfDay(double seconds);
std::optional<double> parseTimeOfDay(const std::string& text);
// Bytes on one line: a quoted string with \\ \" \r \n \t and \xHH escapes.
std::string quoteBytes(const std::string& bytes);
std::optional<std::string> unquoteBytes(const std::string& text);

// Recording: the header goes out at once, each key as its poll returns it (flushed),
// the end line when the host calls finishRecording. False when the file cannot be made.
bool startRecording(const std::string& path, const ReplayStart& start, std::string& error);
// The end line, and the file closed: gameEnded when the game ended itself (Esc Y, a
// fatal message), false when the host stopped it. False when a write failed.
bool finishRecording(double clockSeconds, bool gameEnded, std::string& error);

// A comment line in the recording in progress ("# " and the text), for what the key lines
// do not say (a network game's link and checks); nothing when none is made.
void noteInRecording(const std::string& text);

// Playback: from the next poll on, pollKey hands out the replay's keys at their polls
// and nothing else; the host's keys are dropped until the replay is used up, then they
// come through again (a window can play on live).
void startPlayback(const Replay& replay);
bool replayPlaying();
// Keyboard polls completed since the platform was reset (a poll that a host ends inside
// its nextKey does not count).
int64_t replayPolls();

// For pollKey only: counts the poll, substitutes the replay's key while one plays, and
// records the key it returns.
std::string replayPoll(const std::string& hostKey);
