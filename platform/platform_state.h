// Internal to the platform: each service file's reset, for resetPlatform, and the waits
// shared by the pace, the delay and the tone queue.
#pragma once

void resetScreenState();
void resetTextState();
void resetPaceState();
void resetSoundState();
void resetRandomState();
void resetFileState();
void resetReplayState();
// Wait until host time t, presenting frames as they fall due.
void waitUntil(double t);
