// Internal to the platform: each service file's reset, for resetPlatform, and the text
// cursor that a trial run keeps.
#pragma once

void resetScreenState();
void resetTextState();
void resetPaceState();
void resetSoundState();
void resetRandomState();
void resetFileState();
void resetKeySource();
void resetReplayState();
void resetNetState();

// The text grid's cursor and colour, kept and put back around a trial run.
struct TextCursor {
    int row, column, colour;
};
TextCursor textCursor();
void setTextCursor(TextCursor cursor);
