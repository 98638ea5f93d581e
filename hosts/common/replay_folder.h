// Where the window keeps its recordings: the last few games in the player's own folder,
// each named after the moment it started, the oldest pruned as new ones come.
#pragma once
#include <ctime>
#include <string>
#include <vector>

constexpr int replaysKept = 20;

// The recordings' folder in the player's folder (playerDataFolder), "" when there is none.
std::string replayFolder(const std::string& playerFolder);
// YYYY-MM-DD-HHMMSS.kess2 for a local time; a second game in the same second gets -2, -3 ...
std::string replayFileName(const std::tm& local, int sameSecond = 1);
// Of the names in a folder, the recordings to delete, oldest first, so that `keep` remain.
// Only names of recordings count: a player's own files there are never touched.
std::vector<std::string> replaysToPrune(const std::vector<std::string>& names, int keep);
// Makes the folder, prunes it to leave room for one more, and creates the new
// recording's file, named after local (empty, for startRecording to fill). "" and the
// reason in error when the folder or the file cannot be had.
std::string newReplayPath(const std::string& folder, const std::tm& local, std::string& error);
