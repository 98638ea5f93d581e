// Replays recorded and played: the recorder and the player that every host drives
// through pollKey. The file they read and write is platform/replay_format.h.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/clock.h"           // formatTimeOfDay, parseTimeOfDay
#include "platform/replay_format.h"

// Recording: the header goes out at once, each key as its poll returns it (flushed),
// the end line when the host calls finishRecording. False when the file cannot be made
// or its header not written; no file is left behind then, and nothing is recorded.
bool startRecording(const std::string& path, const ReplayStart& start, std::string& error);
// The end line, and the file closed: gameEnded when the game ended itself (Esc Y, a
// fatal message), false when the host stopped it. False when a write failed: the file
// then holds what was written before (it plays to its last whole key line).
bool finishRecording(double clockSeconds, bool gameEnded, std::string& error);

// A comment line in the recording in progress ("# " and the text), for what the key lines
// do not say (a network game's link and checks); nothing when none is made.
void noteInRecording(const std::string& text);
// Recording from the moment a player takes over where the replay being played ends: at
// the first key of the player's after the replay's last, newFile names the file ("" when
// there is none to be had; it says why itself), which begins with start and every key of
// the replay, so that it plays the whole run. When nobody takes over, no file is made.
// finishRecording then ends it as any other. Call after startPlayback.
void recordWhenPlayerTakesOver(std::function<std::string()> newFile, const ReplayStart& start);

// Playback: from the next poll on, pollKey hands out the replay's keys at their polls
// and nothing else; the host's keys are dropped until the replay is used up, then they
// come through again (a window can play on live).
void startPlayback(const Replay& replay);
bool replayPlaying();
// Keyboard polls completed since the platform was reset (a poll that a host ends inside
// its nextKey does not count).
int64_t replayPolls();

// For pollKey only: counts the poll, substitutes the replay's key while one plays, and
// records the key it returns. clockSeconds is the clock at the poll: a recording ends,
// stopped, at the first poll beyond what a replay may hold (a week of play), so that a
// window left open longer still writes a recording that plays.
std::string replayPoll(const std::string& hostKey, double clockSeconds = 0);
