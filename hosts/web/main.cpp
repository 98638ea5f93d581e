// kessomar2 in the browser: the stored folder as the current directory, the embedded
// title picture as the data folder, then the game until it ends. The page's address may
// carry ?time=HH:MM:SS.ss to start the game's clock at that time of day, and ?keys=SCRIPT
// with a key script (keys and waits) for the first polls, as the window's --keys.
// Every run is recorded for the page's "Save replay"; a replay the player chose on the
// page is watched first, in a folder of its own, and the game then plays on.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "hosts/web/web_host.h"
#include "opponent/opponent.h"
#include "platform/replay.h"
#include "platform/files.h"
#include "platform/program.h"
#include "shell/replay_files.h"
#include "shell/start_up.h"

namespace {
// Where the build embeds the title picture, where the browser keeps the settings, where
// a replay is watched (in memory only), and the recording of this run.
const char* const dataFolder = "/game";
const char* const savedFolder = "/save";
const char* const watchFolder = "/replay";
const char* const recordingFile = "/tmp/kessomar2.kess2";
}  // namespace

// The page's choice of who the computer plays (0 nobody, 1 red, 2 green, 3 both) and its
// level: asked for at the start, and called by the page whenever the player changes it.
extern "C" EMSCRIPTEN_KEEPALIVE void kessSetOpponent(int sides, int level)
{
    if (replayPlaying())
        return;   // the replay holds the computer's keys
    startOpponent(sides >= 0 && sides <= 3 ? OpponentSides(sides) : OpponentSides::None, level);
}

EM_JS(void, webApplyOpponentChoice, (), {
    const choice = kessPage.opponentChoice();
    _kessSetOpponent(choice.sides, choice.level);
});

// The i-th character of the page address's parameter name, or -1 past its end.
EM_JS(int, webParameterChar, (const char* name, int i), {
    const value = new URLSearchParams(location.search).get(UTF8ToString(name)) || "";
    return i < value.length ? value.charCodeAt(i) : -1;
});

// The replay the player chose on the page: its length (-1 for none), and its bytes
// copied into the game's memory.
EM_JS(int, webReplayLength, (), { return kessPage.replayText === null ? -1 : kessPage.replayText.length; });
EM_JS(void, webReplayBytes, (char* out), {
    const text = kessPage.replayText;
    for (let i = 0; i < text.length; i++)
        HEAPU8[out + i] = text.charCodeAt(i) & 255;
});
EM_JS(void, webRecordingStarted, (const char* path), { kessPage.recordingStarted(UTF8ToString(path)); });

static std::string pageParameter(const char* name)
{
    std::string text;
    for (int c; (c = webParameterChar(name, int(text.size()))) >= 0;)
        text += char(c);
    return text;
}

static std::optional<std::string> chosenReplay()
{
    const int length = webReplayLength();
    if (length < 0)
        return std::nullopt;
    std::string text(size_t(length), '\0');
    webReplayBytes(text.data());
    return text;
}

int main()
{
    std::optional<Replay> replay;
    std::string problem;
    if (std::optional<std::string> text = chosenReplay()) {
        ReplayParse parsed = parseReplay(*text);
        if (parsed.error.empty())
            replay = parsed.replay;
        else
            problem = "The replay does not read: " + parsed.error + "\n";
    }
    std::string time = pageParameter("time");
    static WebHost web(replay ? replay->start.timeOfDay : time.empty() ? std::nullopt : parseTimeOfDay(time));
    setHost(&web);
    if (!problem.empty()) {
        web.textOut(problem);
        web.gameEnded(64);
        return 64;
    }
    setDataDirectory(dataFolder);
    if (replay) {
        // Watched in memory: the replay's settings never replace the player's stored ones.
        mkdir(watchFolder, 0755);
        setGameDirectory(watchFolder);
        if (!placeReplaySettings(replay->start, problem)) {
            web.textOut(problem + "\n");
            web.gameEnded(64);
            return 64;
        }
        for (const std::string& line : replayDifferences(*replay))
            std::fprintf(stderr, "kessomar2: %s\n", line.c_str());
        // The computer's keys are in the replay; it plays again once the replay has played.
        startPlayback(*replay);
        web.watchReplay();
    } else {
        KeyScriptParse keys = parseKeyScript(pageParameter("keys"));
        web.setKeyScript(keys.tokens);
        WebHost::loadSavedFiles(savedFolder);
        setGameDirectory(savedFolder);
        setFileSavedHook(&WebHost::storeSavedFiles);
        webApplyOpponentChoice();
    }
    if (startRecording(recordingFile, replayStartHere(web.timeOfDayAtStart()), problem))
        webRecordingStarted(recordingFile);
    else
        std::fprintf(stderr, "kessomar2: this game is not recorded: %s\n", problem.c_str());

    int status = 0;
    try {
        startUp();
    } catch (const ProgramEnd& end) {
        status = end.status;
    } catch (const std::exception& failure) {
        // Nothing else is caught on the way: say what went wrong rather than go blank.
        web.textOut(std::string("Internal error: ") + failure.what() + "\n");
        status = 1;
    }
    closeFile();
    finishRecording(web.virtualTime, true, problem);
    web.gameEnded(status);
    return status;
}
