// kessomar2: the game in a window. The options (--help lists them) choose the window and
// the game's folder; without any it plays from the current folder, as the original did.
// Every run is recorded in the player's folder; --replay watches one and then plays on.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "hosts/sdl/desktop.h"
#include "hosts/sdl/options.h"
#include "hosts/sdl/replay_folder.h"
#include "hosts/sdl/sdl_host.h"
#include "kessomar2_version.h"
#include "opponent/opponent.h"
#include "platform/data_folder.h"
#include "platform/files.h"
#include "platform/program.h"
#include "platform/replay.h"
#include "shell/replay_files.h"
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

// The run recorded in the player's folder of replays. A recording that cannot be made
// is no reason to stop: one line says so and the game plays on.
void recordThisRun(double timeOfDay)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string error;
    const std::string path = newReplayPath(replayFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")), local, error);
    if (path.empty() || !startRecording(path, replayStartHere(timeOfDay), error))
        std::fprintf(stderr, "kessomar2: this game is not recorded: %s\n", error.c_str());
}

int runGame(WindowGame& game, const std::string& gameFolder, const GameOptions& options, const Replay* replay)
{
    startOpponent(options.opponent, options.level);
    setGameDirectory(gameFolder);
    setDataDirectory(dataFolderBeside(game.programDirectory()));
    if (replay) {
        std::string error;
        if (!placeReplaySettings(replay->start, error)) {
            std::fprintf(stderr, "kessomar2: %s\n", error.c_str());
            return exitUsage;
        }
        for (const std::string& line : replayDifferences(*replay))
            std::fprintf(stderr, "kessomar2: %s\n", line.c_str());
        startPlayback(*replay);
    }
    recordThisRun(game.timeOfDayAtStart());
    const int status = runProgram(game, startUp);
    std::string error;
    if (!finishRecording(game.virtualTime, !game.stoppedByPlayer, error))
        std::fprintf(stderr, "kessomar2: %s\n", error.c_str());
    return status;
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
    std::optional<Replay> replay;
    TemporaryFolder watchFolder;   // a replay is watched in one unless --dir names a folder
    GameOptions folderOptions = command.options;
    if (!command.options.replay.empty()) {
        ReplayParse parsed = loadReplay(command.options.replay);
        if (!parsed.error.empty()) {
            std::fprintf(stderr, "kessomar2: %s\n", parsed.error.c_str());
            return parsed.outOfMemory ? 1 : exitUsage;
        }
        replay = parsed.replay;
        command.options.timeOfDay = replay->start.timeOfDay;
        folderOptions.userDir = false;
        if (folderOptions.dir.empty()) {
            if (!watchFolder.make()) {
                std::fprintf(stderr, "kessomar2: cannot make a folder to watch the replay in\n");
                return 1;
            }
            folderOptions.dir = watchFolder.path;
        }
    }
    std::string error;
    std::string gameFolder = gameFolderFor(folderOptions, error);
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
        if (command.options.scaleGiven)
            game.scaleMode = command.options.scale;
        status = runGame(game, gameFolder, command.options, replay ? &*replay : nullptr);
        if (status != 0 && status != exitUsage)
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
