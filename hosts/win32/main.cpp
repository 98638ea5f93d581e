// kessomar2.exe: the game in a Windows window. The options (--help lists them) choose the
// window and the game's folder; without any it plays from the current folder, as the
// original did. Every run is recorded in the player's folder (%APPDATA%\kessomar2\replays);
// --replay watches one and then plays on.
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/sdl/options.h"
#include "hosts/sdl/replay_folder.h"
#include "hosts/win32/desktop.h"
#include "hosts/win32/win32_host.h"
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

void say(const std::string& line)
{
    std::fprintf(stderr, "kessomar2: %s\n", line.c_str());
}

// The run recorded in the player's folder of replays. A recording that cannot be made
// is no reason to stop: one line says so and the game plays on.
void recordThisRun(double timeOfDay)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    std::string error;
    const std::string folder = userDataDirectory();
    const std::string path = newReplayPath(folder.empty() ? "" : folder + "\\replays", local, error);
    if (path.empty() || !startRecording(path, replayStartHere(timeOfDay), error))
        say("this game is not recorded: " + error);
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
        say("--keys: " + keys.error);
        return exitUsage;
    }
    std::optional<Replay> replay;
    TemporaryFolder watchFolder;
    GameOptions folderOptions = command.options;
    if (folderOptions.userDir) {
        folderOptions.dir = userDataDirectory();
        folderOptions.userDir = false;
        std::error_code ec;
        if (!folderOptions.dir.empty())
            std::filesystem::create_directories(folderOptions.dir, ec);
    }
    if (!command.options.replay.empty()) {
        ReplayParse parsed = loadReplay(command.options.replay);
        if (!parsed.error.empty()) {
            say(parsed.error);
            return exitUsage;
        }
        replay = parsed.replay;
        command.options.timeOfDay = replay->start.timeOfDay;
        if (command.options.dir.empty()) {
            if (!watchFolder.make()) {
                say("cannot make a folder to watch the replay in");
                return 1;
            }
            folderOptions.dir = watchFolder.path;
        }
    }
    std::string error;
    const std::string gameFolder = gameFolderFor(folderOptions, error);
    if (gameFolder.empty()) {
        say(error);
        showFatalDialog("kessomar2: " + error);
        return command.options.dir.empty() ? 1 : exitUsage;
    }

    int status = 1;
    try {
        Win32Host game(command.options.timeOfDay);
        game.setKeyScript(keys.tokens);
        game.fullScreenAtStart = command.options.fullScreen;
        if (command.options.scaleGiven)
            game.scaleMode = command.options.scale;
        startOpponent(command.options.opponent, command.options.level);
        setGameDirectory(gameFolder);
        setDataDirectory(dataFolderBeside(runningProgramFolder()));
        if (replay) {
            if (!placeReplaySettings(replay->start, error)) {
                say(error);
                return exitUsage;
            }
            for (const std::string& line : replayDifferences(*replay))
                say(line);
            startPlayback(*replay);
        }
        recordThisRun(game.timeOfDayAtStart());
        status = runProgram(game, startUp);
        if (!finishRecording(game.virtualTime, !game.stoppedByPlayer, error))
            say(error);
        game.closeScreen();
        if (status != 0 && status != exitUsage)
            showFatalDialog(game.printed);
        setHost(nullptr);
    } catch (const std::exception& failure) {
        setHost(nullptr);
        say(failure.what());
        showFatalDialog(std::string("kessomar2: ") + failure.what());
        return 1;
    }
    return status;
}
