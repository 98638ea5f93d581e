// Internal to the platform: each service file's reset, for resetPlatform.
#pragma once

void resetScreenState();
void resetTextState();
void resetPaceState();
void resetSoundState();
void resetRandomState();
void resetFileState();
void resetReplayState();
