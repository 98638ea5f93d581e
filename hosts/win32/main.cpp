// kessomar2.exe: the game in a Windows window. The options (--help lists them) are the
// window's of every system: they choose the window and the game's folder; without any it
// plays from the current folder, as the original did. Every run is recorded in the
// player's folder (%APPDATA%\kessomar2\replays); --replay watches one and then plays on.
// The program around the host is hosts/common/window_main.cpp's, the session
// (folders, replay, recording, keys) hosts/common/session.cpp's.
#include <memory>
#include <string>
#include <vector>

#include "hosts/common/window_main.h"
#include "hosts/win32/desktop.h"
#include "hosts/win32/win32_host.h"
#include "platform/data_folder.h"

int main(int argc, char** argv)
{
    useStartingConsole();
    WindowProgram program;
    program.makeHost = [](std::optional<double> timeOfDay) { return std::make_unique<Win32Host>(timeOfDay); };
    program.programFolder = [](WindowHost&) { return runningProgramFolder(); };
    // Nobody reads a Windows program's text output: the fatal message goes in a dialog.
    program.explainFatalEnd = [](WindowHost& game) {
        game.closeScreen();
        showFatalDialog(game.printed);
    };
    program.showFatalDialog = showFatalDialog;
    return runWindowProgram(std::vector<std::string>(argv + 1, argv + argc), program);
}
