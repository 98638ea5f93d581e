// kessomar2: the game in a window. The options (--help lists them) choose the window and
// the game's folder; without any it plays from the current folder, as the original did.
// Every run is recorded in the player's folder; --replay watches one and then plays on.
// The program around the host is hosts/common/window_main.cpp's, the session
// (folders, replay, recording, keys) hosts/common/session.cpp's.
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/window_main.h"
#include "hosts/sdl/desktop.h"
#include "hosts/sdl/sdl_host.h"

namespace {

// The window host, keeping whether the window failed to open.
class WindowGame : public SdlHost {
public:
    using SdlHost::SdlHost;
    bool openScreen() override
    {
        const bool opened = SdlHost::openScreen();
        if (!opened && windowFailure.empty())
            windowFailure = lastLibraryError();
        everOpened = everOpened || opened;
        return opened;
    }
    bool everOpened = false;
    std::string windowFailure;
};

// After a fatal message: why there was no window, when there never was one; and the
// message in a dialog for a player who is not looking at a terminal.
void explainFatalEnd(WindowHost& host)
{
    auto& game = static_cast<WindowGame&>(host);
    if (!game.everOpened) {
        game.textOut(anyDisplay() ? "The window could not be opened: " +
                                        (game.windowFailure.empty() ? "no reason given" : game.windowFailure) + "\n"
                                  : "No display was found; kessomar2-headless runs the game without one.\n");
    }
    showFatalDialog(game.printed);
}

}  // namespace

int main(int argc, char** argv)
{
    WindowProgram program;
    program.makeHost = [](std::optional<double> timeOfDay) {
        quietLibraries();
        return std::make_unique<WindowGame>(timeOfDay);
    };
    program.programFolder = [](WindowHost& game) { return static_cast<WindowGame&>(game).programFolder(); };
    program.explainFatalEnd = explainFatalEnd;
    program.showFatalDialog = showFatalDialog;
    return runWindowProgram(std::vector<std::string>(argv + 1, argv + argc), program);
}
