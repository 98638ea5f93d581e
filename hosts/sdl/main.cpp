// kessomar2: the game in a window. The options (--help lists them) choose the window and
// the game's folder; without any it plays from the current folder, as the original did.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "hosts/sdl/desktop.h"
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

// The window host, keeping what the game printed in text mode for a dialog, and
// whether the window failed to open.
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
    void textOut(const std::string& text) override
    {
        SdlHost::textOut(text);
        printed += text;
    }
    std::string printed;
    bool everOpened = false;
    std::string windowFailure;
};

int runGame(WindowGame& game, const std::string& gameFolder, const GameOptions& options)
{
    setHost(&game);
    startOpponent(options.opponent, options.level);
    setGameDirectory(gameFolder);
    setDataDirectory(dataFolderBeside(game.programDirectory()));
    try {
        startUp();
    } catch (const ProgramEnd& end) {
        return end.status;
    }
    return 0;
}

// After a fatal message: why there was no window, when there never was one; and the
// message in a dialog for a player who is not looking at a terminal.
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
    KeyScriptParse keys = parseKeyScript(command.options.keys);
    for (const KeyToken& token : keys.tokens)
        if (token.kind == KeyToken::Shot || token.kind == KeyToken::State)
            keys.error = "the window's key script takes keys and waits only";
    if (!keys.error.empty()) {
        std::fprintf(stderr, "kessomar2: --keys: %s\n", keys.error.c_str());
        return exitUsage;
    }
    std::string error;
    std::string gameFolder = gameFolderFor(command.options, error);
    if (gameFolder.empty()) {
        std::fprintf(stderr, "kessomar2: %s\n", error.c_str());
        showFatalDialog("kessomar2: " + error);
        return command.options.dir.empty() ? 1 : exitUsage;
    }

    quietLibraries();
    int status = 1;
    try {
        WindowGame game(command.options.timeOfDay);
        game.setKeyScript(keys.tokens);
        game.fullScreenAtStart = command.options.fullScreen;
        game.scaleMode = command.options.scale;
        status = runGame(game, gameFolder, command.options);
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
