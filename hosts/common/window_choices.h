// What the player chose in the window and wants again at the next start: the speaker's
// volume and the scaling. They live in a small text file of their own in the player's
// folder (or the --dir folder), never in the game's settings file, whose format is the
// game's:
//     volume 60
//     scale fit
// A line that does not read is passed over, so a damaged file costs a choice, never the
// start. The command line's --volume and --scale win for their run and are not kept.
#pragma once
#include <string>
#include "platform/speaker_voice.h"

struct WindowChoices {
    int volume = defaultVolume;
    std::string scale;   // integer, fit or stretch; "" for the window's own choice
};

constexpr const char* windowChoicesFile = "window-choices.txt";

// The choices kept in path (the defaults where it has none, or no file is there).
WindowChoices loadWindowChoices(const std::string& path);
// Keeps them in path, replacing the file whole; "" or why it could not.
std::string saveWindowChoices(const std::string& path, const WindowChoices& choices);

// The volume one press of a volume key further (direction +1 louder, -1 softer).
int steppedVolume(int volume, int direction);
// The scaling after name in the cycle integer, fit, stretch.
std::string nextScaleName(const std::string& name);
