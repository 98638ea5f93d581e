// The replay file: a game is the time of day it started at, the settings file it found,
// and which key came at which keyboard poll. Its reader and its writer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

constexpr int replayFormatVersion = 1;

// The largest settings file a replay keeps whole; the game reads four short lines.
constexpr size_t largestReplaySettings = 65536;
// The longest line a replay may hold: the settings line with every byte escaped as \xHH.
constexpr size_t longestReplayLine = 4 * largestReplaySettings + 64;
// A replay holds at most a virtual week of play: keys and the end at polls beyond it, or
// an end later on the clock, are refused, so a hostile file cannot play for years. A week
// leaves room for a window left open for days; it plays headless in a few seconds.
constexpr double longestReplaySeconds = 7 * 86400;
constexpr int64_t mostReplayPolls = int64_t(longestReplaySeconds / sliceSeconds);   // 54981818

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
    int cutLine = 0;                      // the last line, left out: it has no end (a
                                          // recording cut short); 0 when the file is whole
};

// The replay in a text, or "line N: why" for the first line that does not read.
struct ReplayParse {
    Replay replay;
    std::string error;
    bool outOfMemory = false;   // the error is that memory ran out, not the file
};
ReplayParse parseReplay(const std::string& text);
// The file read line by line and parsed; the error names the file and the line.
ReplayParse loadReplay(const std::string& path);

// The whole replay as its file holds it: the header lines, a line per key, the end line.
std::string formatReplay(const Replay& replay);
// The lines one at a time, as a recording writes them while the run goes on.
std::string replayHeaderLines(const ReplayStart& start);
std::string replayKeyLine(const ReplayKey& key);
std::string replayEndLine(const ReplayEnd& end);

// Bytes on one line: a quoted string with \\ \" \r \n \t and \xHH escapes.
std::string quoteBytes(const std::string& bytes);
std::optional<std::string> unquoteBytes(const std::string& text);
