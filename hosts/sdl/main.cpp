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

#include "hosts/common/net_session.h"
#include "hosts/common/session.h"
#include "hosts/sdl/desktop.h"
#include "hosts/sdl/options.h"
#include "hosts/sdl/replay_folder.h"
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
    // A game across machines: the link before the window; the guest plays in a fresh
    // folder with the host's settings and time of day, as a replay does.
    NetSession net(options.net);
    net.say = [](const std::string& text) { std::fprintf(stderr, "kessomar2: %s\n", text.c_str()); };
    if (options.net.mode != NetOptions::None) {
        if (!net.connect(error)) {
            std::fprintf(stderr, "kessomar2: %s\n", error.c_str());
            showFatalDialog("kessomar2: " + error);
            return ExitFailed;
        }
        if (options.net.mode == NetOptions::Host) {
            std::printf("%s\n", net.invitation().c_str());
            std::fflush(stdout);
        }
        plan.net = &net;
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
        game.fullScreenAtStart = options.fullScreen;
        game.replayName = std::filesystem::path(options.replay).filename().string();
        // The volume and scaling the keys chose last time, unless the command line says.
        const std::string choicesFolder = options.dir.empty()
            ? userDataDirectory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME")) : options.dir;
        const std::string choicesPath = choicesFolder.empty() ? "" : choicesFolder + "/" + windowChoicesFile;
        const WindowChoices kept = choicesPath.empty() ? WindowChoices{} : loadWindowChoices(choicesPath);
        game.keepChoicesIn(choicesPath, kept);
        game.setVolume(options.volume ? *options.volume : kept.volume);
        if (options.scaleGiven)
            game.scaleMode = options.scale;
        else
            game.scaleMode = scaleModeNamed(kept.scale);
        plan.dataFolder = dataFolderBeside(game.programDirectory());
        // What the network says goes to the window's title as well.
        net.say = [&game](const std::string& text) {
            std::fprintf(stderr, "kessomar2: %s\n", text.c_str());
            game.showNetworkLine(text.rfind("network: ", 0) == 0 ? text.substr(9) : text);
        };
        const SessionResult session = runSession(game, plan);
        recorded = game.recording;
        if (!session.error.empty())
            std::fprintf(stderr, "kessomar2: %s\n", session.error.c_str());
        status = session.status;
        if (plan.net && session.ran) {
            // The other side stopped its run: this one stopped with it, which is no fault.
            if (status == ExitFailed && !session.error.empty() && game.printed.empty())
                showFatalDialog("kessomar2: " + session.error);
            else if (status == ExitFailed)
                explainFatalEnd(game);
        } else if (session.ran && status != ExitEnded) {
            explainFatalEnd(game);
        }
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
