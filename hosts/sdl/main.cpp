// kessomar2: the game in a window. The options (--help lists them) choose the window and
// the game's folder; without any it plays from the current folder, as the original did.
// Every run is recorded in the player's folder; --replay watches one and then plays on.
// The session itself (folders, replay, recording, keys) is hosts/common/session.cpp's.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/session.h"
#include "hosts/sdl/desktop.h"
#include "hosts/common/window_options.h"
#include "hosts/common/replay_folder.h"
#include "hosts/sdl/sdl_host.h"
#include "platform/data_folder.h"
#include "platform/files.h"
#include "platform/replay.h"

namespace {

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
    void note(const std::string& line) override { std::fprintf(stderr, "kessomar2: %s\n", line.c_str()); }
    void recordingStarted(const std::string&) override { recording = true; }
    std::string printed;
    bool recording = false;          // the recording's file has been begun
    bool everOpened = false;
    std::string windowFailure;
};

// Where this run is recorded: a new file in the player's folder of replays. A recording
// that cannot be made is no reason to stop: one line says so and the game plays on.
std::string recordingPath()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::string error;
    const std::string path = newReplayPath(replayFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")), local, error);
    if (path.empty())
        std::fprintf(stderr, "kessomar2: this game is not recorded: %s\n", error.c_str());
    return path;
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
    // A replay only watched is not recorded: the recording begins when the player takes
    // over where it ends (with the replay's keys), so that no game of the player's is
    // pruned for it.
    if (plan.replay)
        plan.recordAtTakeOver = recordingPath;
    else
        plan.recordTo = recordingPath();
    plan.recordingRequired = false;

    quietLibraries();
    int status = ExitFailed;
    // newReplayPath made the recording's file: one the run never began goes again.
    bool recorded = false;
    auto dropUnusedRecording = [&] {
        if (!plan.recordTo.empty() && !recorded)
            std::remove(plan.recordTo.c_str());
    };
    try {
        WindowGame game(sessionTimeOfDay(plan));
        game.replayName = std::filesystem::path(options.replay).filename().string();
        // The volume and scaling the keys chose last time, unless the command line says.
        game.useChoices(options, options.dir.empty()
            ? userDataDirectory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")) : options.dir);
        plan.dataFolder = dataFolderBeside(game.programDirectory());
        const SessionResult session = runSession(game, plan);
        recorded = game.recording;
        if (!session.error.empty())
            std::fprintf(stderr, "kessomar2: %s\n", session.error.c_str());
        status = session.status;
        if (session.ran && status != ExitEnded)
            explainFatalEnd(game);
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
