// Ending the program, its fatal messages, running it on a host, and putting the whole
// platform back to its start.
#include "platform/program.h"

#include <csignal>
#include <exception>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/platform_state.h"
#include "platform/screen.h"
#include "platform/vga_adapter.h"

namespace {
volatile std::sig_atomic_t endRequested = 0;
}

void requestProgramEnd(int status)
{
    endRequested = status;
}

int programEndRequested()
{
    return endRequested;
}

void endProgram(int status)
{
    // A file still open for output here was never finished: it must not replace the old.
    dropOpenFile();
    throw ProgramEnd{status};
}

void fatalError(const std::string& message, const std::string& detail)
{
    clearScreen();
    setScreenMode(ScreenMode::Text);
    printText(message, true);
    if (!detail.empty())
        printText(detail, true);
    endProgram(1);
}

int runProgram(Host& h, void (*program)())
{
    setHost(&h);
    try {
        program();
    } catch (const ProgramEnd& end) {
        return end.status;
    } catch (const std::exception& failure) {
        // A fault of the port, not of the game: say what it was rather than end blank, and
        // leave the settings file as it was. The host itself goes to text mode, as the
        // platform may be what failed.
        dropOpenFile();
        h.closeScreen();
        h.textOut(std::string("Internal error: ") + failure.what() + "\n");
        return 1;
    }
    return 0;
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
    resetNetState();
    vgaReset();
}
