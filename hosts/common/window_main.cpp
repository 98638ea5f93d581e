// What both windows' mains do (see window_main.h).
#include "hosts/common/window_main.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>

#include "hosts/common/local_time.h"
#include "hosts/common/net_session.h"
#include "hosts/common/replay_folder.h"
#include "hosts/common/session.h"
#include "hosts/common/window_options.h"
#include "platform/data_folder.h"
#include "platform/replay.h"

namespace {

// Where this run is recorded: a new file in the player's folder of replays. A recording
// that cannot be made is no reason to stop: one line says so and the game plays on.
std::string recordingPath()
{
    const std::tm local = localTime(std::time(nullptr));
    std::string error;
    const std::string path = newReplayPath(replayFolder(playerDataFolder()), local, error);
    if (path.empty())
        std::fprintf(stderr, "kessomar2: this game is not recorded: %s\n", error.c_str());
    return path;
}

}  // namespace

int runWindowProgram(const std::vector<std::string>& arguments, const WindowProgram& program)
{
    ParsedCommandLine command = parseCommandLine(arguments);
    if (const std::optional<int> status = answerWithoutGame(command))
        return *status;
    const GameOptions& options = command.options;
    SessionPlan plan;
    std::string error;
    bool folderFailed = false;
    if (const int status = planWindowSession(options, plan, error, folderFailed); status != ExitEnded) {
        std::fprintf(stderr, "kessomar2: %s\n", error.c_str());
        if (folderFailed)
            program.showFatalDialog("kessomar2: " + error);
        return status;
    }
    // A game across machines: the link before the window; the guest plays in a fresh
    // folder with the host's settings and time of day, as a replay does.
    NetSession net(options.net);
    net.say = [](const std::string& text) { std::fprintf(stderr, "kessomar2: %s\n", text.c_str()); };
    if (options.net.mode != NetOptions::None) {
        if (!net.connect(error)) {
            std::fprintf(stderr, "kessomar2: %s\n", error.c_str());
            program.showFatalDialog("kessomar2: " + error);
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

    int status = ExitFailed;
    // newReplayPath made the recording's file: one the run never began goes again.
    bool recorded = false;
    auto dropUnusedRecording = [&] {
        if (!plan.recordTo.empty() && !recorded)
            std::remove(plan.recordTo.c_str());
    };
    try {
        std::unique_ptr<WindowHost> game = program.makeHost(sessionTimeOfDay(plan));
        game->replayName = std::filesystem::path(options.replay).filename().string();
        // The volume and scaling the keys chose last time, unless the command line says.
        game->useChoices(options, options.dir.empty() ? playerDataFolder() : options.dir);
        plan.dataFolder = dataFolderBeside(program.programFolder(*game));
        // What the network says goes to the window's title as well.
        WindowHost& window = *game;
        net.say = [&window](const std::string& text) {
            std::fprintf(stderr, "kessomar2: %s\n", text.c_str());
            window.showNetworkLine(text.rfind("network: ", 0) == 0 ? text.substr(9) : text);
        };
        const SessionResult session = runSession(*game, plan);
        recorded = game->recording;
        if (!session.error.empty())
            game->note(session.error);
        status = session.status;
        if (plan.net && session.ran) {
            // The other side stopped its run: this one stopped with it, which is no fault.
            if (status == ExitFailed && !session.error.empty() && game->printed.empty())
                program.showFatalDialog("kessomar2: " + session.error);
            else if (status == ExitFailed)
                program.explainFatalEnd(*game);
        } else if (session.ran && status != ExitEnded) {
            program.explainFatalEnd(*game);
        }
        setHost(nullptr);
    } catch (const std::exception& failure) {
        setHost(nullptr);
        std::fprintf(stderr, "kessomar2: %s\n", failure.what());
        program.showFatalDialog(std::string("kessomar2: ") + failure.what());
        dropUnusedRecording();
        return ExitFailed;
    }
    dropUnusedRecording();
    return status;
}
