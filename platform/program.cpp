// Ending the program, and putting the whole platform back to its start.
#include "platform/program.h"

#include "platform/files.h"
#include "platform/platform_state.h"
#include "platform/vga_adapter.h"

void endProgram(int status)
{
    // A file still open for output here was never finished: it must not replace the old.
    dropOpenFile();
    throw ProgramEnd{status};
}

void resetPlatform()
{
    resetScreenState();
    resetTextState();
    resetPaceState();
    resetSoundState();
    resetRandomState();
    resetFileState();
    resetKeySource();
    resetReplayState();
    vgaReset();
}
