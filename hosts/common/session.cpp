// One session of the game, as every program's main runs it (see session.h).
#include "hosts/common/session.h"

#include <csignal>
#include <filesystem>

#include "platform/files.h"
#include "platform/program.h"
#include "playfield/game_state.h"
#include "shell/replay_files.h"
#include "shell/settings.h"
#include "shell/start_up.h"
#include "shell/title_picture.h"

namespace fs = std::filesystem;

int SessionHost::runGame(void (*program)())
{
    return runProgram(*this, program);
}

namespace {

// The signal that ended the session, 0 for none.
volatile std::sig_atomic_t stoppingSignal = 0;

extern "C" void stopOnSignal(int signal)
{
    stoppingSignal = signal;
    requestProgramEnd(128 + signal);
}

// A stop from outside (SIGTERM, SIGHUP, SIGINT) ends the game at its next poll rather
// than the process at once, so that the session can tidy up; a signal the program was
// told to ignore (nohup) stays ignored. The old handlers come back when it goes.
class StopOnSignals {
public:
    StopOnSignals()
    {
        for (size_t i = 0; i < count; ++i) {
            old[i] = std::signal(signals[i], stopOnSignal);
            if (old[i] == SIG_IGN)
                std::signal(signals[i], SIG_IGN);
        }
    }
    ~StopOnSignals()
    {
        for (size_t i = 0; i < count; ++i)
            std::signal(signals[i], old[i] == SIG_ERR ? SIG_DFL : old[i]);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
#ifdef SIGHUP
    static constexpr int signals[] = {SIGTERM, SIGINT, SIGHUP};
#else
    static constexpr int signals[] = {SIGTERM, SIGINT};
#endif
    static constexpr size_t count = sizeof signals / sizeof signals[0];
    void (*old[count])(int) = {};
};

// The folder a replay (or a guest's network game: hostsGame) plays in, made ready for its
// start: the settings file it began with (as the game saves one), and the named folder's
// title picture. false, the status and why not.
bool prepareReplayFolder(const SessionPlan& plan, const ReplayStart& start, TemporaryFolder& temporary,
                         SessionResult& result, bool hostsGame = false)
{
    auto fail = [&result](int status, const std::string& why) {
        result.status = status;
        result.error = why;
        return false;
    };
    std::string why;
    if (plan.folderNamed && plan.replayFolder.empty() && !replaySettingsFit(plan.folder, start, why, hostsGame))
        return fail(ExitUsage, why);
    std::string folder = plan.replayFolder;
    if (folder.empty()) {
        if (!temporary.make())
            return fail(ExitFailed, "cannot make a folder to play the replay in: " + temporary.failure);
        folder = temporary.path;
        const std::string title = plan.folderNamed ? findFileIgnoringCase(plan.folder, titlePictureName) : "";
        std::error_code ec;
        if (!title.empty() && fs::is_regular_file(title, ec) &&
            !fs::copy_file(title, fs::path(folder) / fs::path(title).filename(), ec))
            return fail(ExitFailed, "cannot copy " + title + " to play the replay with: " + ec.message());
    }
    setGameFolder(folder);
    switch (placeReplaySettings(start, why)) {
    case SettingsPlacement::Placed:
        return true;
    case SettingsPlacement::InTheWay:
        return fail(ExitUsage, why);
    case SettingsPlacement::NotWritten:
        break;
    }
    return fail(ExitFailed, why);
}

// The recording of the whole run in plan.recordTo, from its start: false (the status and
// why) when it cannot begin and the plan requires it, else a note and the game plays on.
bool startPlanRecording(SessionHost& host, const SessionPlan& plan, const ReplayStart& start, SessionResult& result)
{
    if (plan.recordTo.empty())
        return true;
    std::string why;
    if (startRecording(plan.recordTo, start, why)) {
        host.recordingStarted(plan.recordTo);
        return true;
    }
    if (plan.recordingRequired) {
        result.status = ExitUsage;
        result.error = why;
        return false;
    }
    host.note("this game is not recorded: " + why);
    return true;
}

// The replay from its start once more: the platform and the game as a fresh process has
// them, and the replay's folder as it began (whatever the game wrote there since).
bool playFromStartAgain(SessionHost& host, const SessionPlan& plan, const ReplayStart& start, SessionResult& result)
{
    closeFile();
    stopOpponent();
    const std::string folder = gameFolder();
    resetPlatform();
    resetGameState();
    host.virtualTime = 0;
    setHost(&host);
    setGameFolder(folder);
    setDataFolder(plan.dataFolder);
    std::error_code ec;
    const std::string settings = findFileIgnoringCase(gameFolder(), settingsFileName);
    if (!settings.empty())
        fs::remove(settings, ec);
    std::string why;
    if (placeReplaySettings(start, why) != SettingsPlacement::Placed) {
        result.status = ExitFailed;
        result.error = why;
        return false;
    }
    startPlayback(*plan.replay);
    host.watchReplay(*plan.replay);
    // The reset closed the recording: it starts over in its file, and the replay's keys
    // go into it again as they play, so that it holds the whole run as without the seek.
    if (!startPlanRecording(host, plan, start, result))
        return false;
    if (plan.recordAtTakeOver)
        recordWhenPlayerTakesOver(plan.recordAtTakeOver, start);
    startOpponent(OpponentSides::None, plan.level);
    return true;
}

void runInFolders(SessionHost& host, const SessionPlan& plan, TemporaryFolder& temporary, SessionResult& result)
{
    setGameFolder(plan.folder);
    setDataFolder(plan.dataFolder);
    host.setKeyScript(plan.keys);
    if (const ReplayStart* start = plan.net ? plan.net->peerStart() : nullptr)
        if (!prepareReplayFolder(plan, *start, temporary, result, true))
            return;
    if (plan.replay) {
        if (!prepareReplayFolder(plan, plan.replay->start, temporary, result))
            return;
        for (const std::string& line : replayDifferences(*plan.replay))
            host.note(line);
        startPlayback(*plan.replay);
        host.watchReplay(*plan.replay);
    }
    std::string why;
    if (plan.net && !plan.net->begin(host, plan, why)) {
        result.status = ExitFailed;
        result.error = why;
        return;
    }
    const ReplayStart start = replayStartHere(host.timeOfDayAtStart());
    if (!startPlanRecording(host, plan, start, result))
        return;
    if (plan.replay && plan.recordAtTakeOver)
        recordWhenPlayerTakesOver(plan.recordAtTakeOver, start);
    // A replay holds the computer's keys like any others: it plays back without it.
    startOpponent(plan.replay ? OpponentSides::None : plan.opponent, plan.level);
    result.ran = true;
    result.status = host.runGame(startUp);
    while (plan.replay && host.replayAgain() && playFromStartAgain(host, plan, start, result))
        result.status = host.runGame(startUp);
    closeFile();
    stopOpponent();
    // A game stopped from outside did not end itself either.
    bool gameEnded = host.gameEndedItself() && !stoppingSignal;
    if (plan.net)
        plan.net->finish(host, gameEnded, result);
    if (!finishRecording(host.virtualTime, gameEnded, why)) {
        if (plan.recordingRequired) {
            result.status = ExitFailed;
            result.error = why;
        } else {
            host.note(why);
        }
    }
}

}  // namespace

std::optional<double> sessionTimeOfDay(const SessionPlan& plan)
{
    if (const ReplayStart* start = plan.net ? plan.net->peerStart() : nullptr)
        return start->timeOfDay;
    return plan.replay ? plan.replay->start.timeOfDay : plan.timeOfDay;
}

SessionResult runSession(SessionHost& host, const SessionPlan& plan)
{
    SessionResult result;
    {
        StopOnSignals stops;
        TemporaryFolder temporary;
        runInFolders(host, plan, temporary, result);
    }
    // Stopped from outside: everything is tidied, and the process ends as it was asked to.
    if (const int signal = stoppingSignal) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return result;
}
