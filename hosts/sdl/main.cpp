// kessomar2: the game in a window. Takes no arguments; the data folder lies beside it.
#include <cstdio>
#include <exception>
#include <string>

#include "hosts/sdl/desktop.h"
#include "hosts/sdl/sdl_host.h"
#include "platform/files.h"
#include "platform/program.h"
#include "shell/start_up.h"

namespace {

// The window host, keeping what the game printed in text mode for a dialog, and
// whether the window failed to open.
class WindowGame : public SdlHost {
public:
    bool openScreen() override
    {
        const bool opened = SdlHost::openScreen();
        if (!opened && windowFailure.empty())
            windowFailure = lastLibraryError();
        everOpened = everOpened || opened;
        return opened;
    }
    void textOut(const std::string& text) override
    {
        SdlHost::textOut(text);
        printed += text;
    }
    std::string printed;
    bool everOpened = false;
    std::string windowFailure;
};

int runGame(WindowGame& game)
{
    setHost(&game);
    std::string dir = game.programDirectory();
    setDataDirectory(dir.empty() ? "" : dir + "/data");
    try {
        startUp();
    } catch (const ProgramEnd& end) {
        return end.status;
    }
    return 0;
}

// After a fatal message: why there was no window, when there never was one.
void explainFatalEnd(WindowGame& game)
{
    if (!game.everOpened) {
        game.textOut(anyDisplay() ? "The window could not be opened: " +
                                        (game.windowFailure.empty() ? "no reason given" : game.windowFailure) + "\n"
                                  : "No display was found; kessomar2-headless runs the game without one.\n");
    }
    showFatalDialog(game.printed);
}

}  // namespace

int main(int, char**)
{
    quietLibraries();
    int status = 1;
    try {
        WindowGame game;
        status = runGame(game);
        if (status != 0)
            explainFatalEnd(game);
        setHost(nullptr);
    } catch (const std::exception& error) {
        setHost(nullptr);
        std::fprintf(stderr, "kessomar2: %s\n", error.what());
        showFatalDialog(std::string("kessomar2: ") + error.what());
        return 1;
    }
    return status;
}
