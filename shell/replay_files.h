// The files a replay starts from: the settings file's bytes and the title picture's
// digest, gathered when a recording starts and checked or put back before one plays.
#pragma once
#include <string>
#include <vector>
#include "platform/replay.h"

// What a game started now in the game's folder would start from.
ReplayStart replayStartHere(double timeOfDay);
// The title picture the game would show now ("" when there is none; of one too large to
// load, one byte more than the game loads).
std::string titlePictureHere();
// Whether folder may hold the settings file a replay (or the host's network game, for
// its guest and watchers) began with: it has none, or one of the same bytes. Otherwise
// false and the reason: a player's calibration is never overwritten by a replay.
bool replaySettingsFit(const std::string& folder, const ReplayStart& start, std::string& error,
                       bool hostsGame = false);
// Makes the game's folder hold the settings file the replay began with, as the game saves
// it (whole or not at all). A folder with no settings file gets one; a folder whose file
// holds other bytes (or that has one when the replay began without) is left alone.
enum class SettingsPlacement { Placed, InTheWay, NotWritten };
SettingsPlacement placeReplaySettings(const ReplayStart& start, std::string& error);
// What differs from the run that was recorded (another program version or title
// picture, a recording cut short), one line each, for the host to report before it
// plays on.
std::vector<std::string> replayDifferences(const Replay& replay);
