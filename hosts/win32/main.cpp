// kessomar2.exe: the game in a Windows window. The options (--help lists them) are the
// window's of every system: they choose the window and the game's folder; without any it
// plays from the current folder, as the original did. Every run is recorded in the
// player's folder (%APPDATA%\kessomar2\replays); --replay watches one and then plays on.
// The session itself (folders, replay, recording, keys) is hosts/common/session.cpp's.
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/session.h"
#include "hosts/common/window_options.h"
#include "hosts/common/replay_folder.h"
#include "hosts/win32/desktop.h"
#include "hosts/win32/win32_host.h"
#include "platform/data_folder.h"

namespace {

// Where this run is recorded: a new file in the player's folder of replays. A recording
// that cannot be made is no reason to stop: one line says so and the game plays on.
std::string recordingPath()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &now);
    std::string error;
    const std::string folder = playerDataDirectory();
    const std::string path = newReplayPath(folder.empty() ? "" : folder + "\\replays", local, error);
    if (path.empty())
        std::fprintf(stderr, "kessomar2: this game is not recorded: %s\n", error.c_str());
    return path;
}

}  // namespace

int main(int argc, char** argv)
{
    useStartingConsole();
    ParsedCommandLine command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const std::optional<int> status = answerWithoutGame(command))
        return *status;
    const GameOptions& options = command.options;
    SessionPlan plan;
    std::string error;
    bool folderFailed = false;
    if (const int status = planWindowSession(options, plan, error, folderFailed); status != ExitEnded) {
        std::fprintf(stderr, "kessomar2: %s\n", error.c_str());
        if (folderFailed)
            showFatalDialog("kessomar2: " + error);
        return status;
    }
    plan.recordTo = recordingPath();
    plan.recordingRequired = false;

    int status = ExitFailed;
    // newReplayPath made the recording's file: one the run never began goes again.
    bool recorded = false;
    auto dropUnusedRecording = [&] {
        if (!plan.recordTo.empty() && !recorded)
            std::remove(plan.recordTo.c_str());
    };
    try {
        Win32Host game(sessionTimeOfDay(plan));
        game.replayName = std::filesystem::path(options.replay).filename().string();
        // The volume and scaling the keys chose last time, unless the command line says.
        game.useChoices(options, options.dir.empty() ? playerDataDirectory() : options.dir);
        plan.dataFolder = dataFolderBeside(runningProgramFolder());
        const SessionResult session = runSession(game, plan);
        recorded = game.recording;
        if (!session.error.empty())
            game.note(session.error);
        status = session.status;
        game.closeScreen();
        // Nobody reads a Windows program's text output: the fatal message goes in a dialog.
        if (session.ran && status != ExitEnded)
            showFatalDialog(game.printed);
        setHost(nullptr);
    } catch (const std::exception& failure) {
        setHost(nullptr);
        std::fprintf(stderr, "kessomar2: %s\n", failure.what());
        showFatalDialog(std::string("kessomar2: ") + failure.what());
        dropUnusedRecording();
        return ExitFailed;
    }
    dropUnusedRecording();
    return status;
}
