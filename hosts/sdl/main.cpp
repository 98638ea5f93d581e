// kessomar2: the game in a window. The options (--help lists them) choose the window and
// the game's folder; without any it plays from the current folder, as the original did.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "hosts/sdl/options.h"
#include "hosts/sdl/sdl_host.h"
#include "kessomar2_version.h"
#include "opponent/opponent.h"
#include "platform/data_folder.h"
#include "platform/files.h"
#include "platform/program.h"
#include "shell/start_up.h"

namespace {

constexpr int exitUsage = 64;

int runGame(SdlHost& sdlHost, const std::string& gameFolder, const GameOptions& options)
{
    setHost(&sdlHost);
    startOpponent(options.opponent, options.level);
    setGameDirectory(gameFolder);
    setDataDirectory(dataFolderBeside(sdlHost.programDirectory()));
    try {
        startUp();
    } catch (const ProgramEnd& end) {
        return end.status;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ParsedCommandLine command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
    case ParsedCommandLine::Help:
        std::fputs(usageText().c_str(), stdout);
        return 0;
    case ParsedCommandLine::Version:
        std::printf("kessomar2 %s\n", kessVersion);
        return 0;
    case ParsedCommandLine::Bad:
        std::fprintf(stderr, "kessomar2: %s\n%s", command.error.c_str(), usageText().c_str());
        return exitUsage;
    case ParsedCommandLine::Run:
        break;
    }
    std::string error;
    std::string gameFolder = gameFolderFor(command.options, error);
    if (gameFolder.empty()) {
        std::fprintf(stderr, "kessomar2: %s\n", error.c_str());
        return command.options.dir.empty() ? 1 : exitUsage;
    }

    int status = 1;
    try {
        SdlHost sdlHost;
        sdlHost.fullScreenAtStart = command.options.fullScreen;
        sdlHost.scaleMode = command.options.scale;
        status = runGame(sdlHost, gameFolder, command.options);
        setHost(nullptr);
    } catch (const std::exception& error) {
        setHost(nullptr);
        std::fprintf(stderr, "kessomar2: %s\n", error.what());
        return 1;
    }
    return status;
}
