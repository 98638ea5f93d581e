// Internal to the platform: each service file's reset, for resetPlatform, and the waits
// shared by the pace, the delay and the tone queue.
#pragma once

void resetScreenState();
void resetTextState();
void resetPaceState();
void resetSoundState();
void resetRandomState();
void resetFileState();
void resetKeySource();
void resetReplayState();
// Wait until host time t, presenting frames as they fall due.
void waitUntil(double t);

// The text grid's cursor and colour, kept and put back around a trial run.
struct TextCursor {
    int row, column, colour;
};
TextCursor textCursor();
void setTextCursor(TextCursor cursor);
