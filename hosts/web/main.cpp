// kessomar2 in the browser: the stored folder as the current directory, the embedded
// title picture as the data folder, then the game until it ends. The page's address may
// carry ?time=HH:MM:SS.ss to start the game's clock at that time of day, and ?keys=SCRIPT
// with a key script (keys and waits) for the first polls, read by the window's rows for
// --time and --keys; a value they refuse is said on the page and the game does not start.
// Every run is recorded for the page's "Save replay"; a replay the player chose on the
// page is watched first, in a folder of its own, and the game then plays on. With
// ?join=INVITATION (or ?watch=) the page plays (or watches) a game that a window or the
// headless program hosts, in a folder of its own with the host's settings file, as a
// watched replay does; the network's lines go to the page, beside the screen. Through the
// site's relay the page also hosts (?host=relay), and joins or watches with an invite code
// (?join=relay#CODE, web_relay.h).
#include <emscripten.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "hosts/common/net_session.h"
#include "hosts/common/session.h"
#include "hosts/web/web_host.h"
#include "hosts/web/web_relay.h"
#include "opponent/opponent.h"
#include "platform/replay.h"
#include "platform/files.h"
#include "platform/program.h"

namespace {
// Where the build embeds the title picture, where the browser keeps the settings, where
// a replay is watched (in the page's memory, which goes with the page: a folder of its
// own that outlives the game, for a look at what it left), and the recording of this run.
const char* const dataFolder = "/game";
const char* const savedFolder = "/save";
const char* const watchFolder = "/replay";
const char* const networkFolder = "/network";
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

EM_JS(int, webOpponentChoice, (), {
    const choice = kessPage.opponentChoice();
    return choice.sides * 16 + choice.level;
});

// The page address's parameters: how many, and the bytes (UTF-8) of the name (part 0) or
// the value (part 1) of one, -1 past its end. They are read as the page found them: an
// invitation's secret is out of the address bar by now (net.js).
EM_JS(int, webParameterCount, (), { return kessNetPage.parameters.length; });
EM_JS(int, webParameterByte, (int index, int part, int i), {
    const text = kessNetPage.parameters[index][part];
    const bytes = new TextEncoder().encode(text);
    return i < bytes.length ? bytes[i] : -1;
});

// The replay the player chose on the page: its length (-1 for none), and its bytes
// copied into the game's memory.
EM_JS(int, webReplayLength, (), { return kessPage.replayText === null ? -1 : kessPage.replayText.length; });
EM_JS(void, webReplayBytes, (char* out), {
    const text = kessPage.replayText;
    for (let i = 0; i < text.length; i++)
        HEAPU8[out + i] = text.charCodeAt(i) & 255;
});

static std::vector<std::pair<std::string, std::string>> pageParameters()
{
    std::vector<std::pair<std::string, std::string>> parameters(static_cast<size_t>(webParameterCount()));
    for (size_t n = 0; n < parameters.size(); ++n)
        for (int part = 0; part < 2; ++part) {
            std::string& text = part == 0 ? parameters[n].first : parameters[n].second;
            for (int c; (c = webParameterByte(int(n), part, int(text.size()))) >= 0;)
                text += char(c);
        }
    return parameters;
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

// The page's plan: its address read by the window's rows for --time and --keys and the
// network's rows (?join=, ?watch=, ?grace=, ?if-gone=), the replay chosen, the computer as
// the page has it. "" or why the game cannot start.
static std::string planFromPage(SessionPlan& plan, NetOptions& net)
{
    SessionOptions options;
    OptionRows rows;
    for (OptionRow& row : sessionRows(options, true))
        if (row.name == "time" || row.name == "keys")
            rows.push_back(row);
    for (OptionRow& row : netRows(net, false))
        rows.push_back(row);
    std::string hostParameter;
    rows.push_back({"host", "relay", "host a match through the site's relay",
                    [&hostParameter](const std::string& value) -> std::string {
                        hostParameter = value;
                        return "";
                    }});
    if (std::string problem = parsePageParameters(rows, pageParameters()); !problem.empty())
        return "kessomar2: " + problem;
    if (std::string problem = relayPlan(hostParameter, net); !problem.empty())
        return "kessomar2: " + problem;
    if (std::string problem = netConflicts(options, net); !problem.empty())
        return "kessomar2: " + problem;
    plan.timeOfDay = options.timeOfDay;
    plan.keys = parseKeyScript(options.keys).tokens;
    if (net.mode != NetOptions::None) {
        // The host's settings file comes into a folder of the page's memory.
        mkdir(networkFolder, 0755);
        plan.replayFolder = networkFolder;
    } else if (std::optional<std::string> text = chosenReplay()) {
        ReplayParse parsed = parseReplay(*text);
        if (!parsed.error.empty())
            return "The replay does not read: " + parsed.error;
        plan.replay = parsed.replay;
        mkdir(watchFolder, 0755);
        plan.replayFolder = watchFolder;
        // A replay brings its own keys and time of day, as on the command line.
        plan.keys.clear();
    }
    const int choice = webOpponentChoice();
    plan.opponent = OpponentSides(choice / 16 <= 3 ? choice / 16 : 0);
    plan.level = choice % 16;
    // Red is the host's side: the computer plays green here, or nothing for a watcher.
    if (net.mode == NetOptions::Join)
        plan.opponent = OpponentSides(int(plan.opponent) & int(OpponentSides::Green));
    if (net.mode == NetOptions::Watch)
        plan.opponent = OpponentSides::None;
    if (net.mode == NetOptions::Host)
        plan.opponent = OpponentSides(int(plan.opponent) & int(OpponentSides::Red));
    plan.folder = savedFolder;
    plan.dataFolder = dataFolder;
    plan.recordTo = recordingFile;
    plan.recordingRequired = false;
    return "";
}

EM_JS(void, webNetworkLine, (const char* text), { kessNetPage.line(UTF8ToString(text)); });
EM_JS(void, webNetworkGame, (int on), { kessRelayPage.networkGame(on !== 0); });

// The page's "Leave the game", for the host the page runs.
static WebHost* pageHost = nullptr;
extern "C" EMSCRIPTEN_KEEPALIVE void kessLeaveGame()
{
    if (pageHost)
        pageHost->leaveGame();
}

int main()
{
    SessionPlan plan;
    NetOptions netOptions;
    std::string problem = planFromPage(plan, netOptions);
    int status = problem.empty() ? ExitEnded : ExitUsage;
    // A network game: the link before the run, which starts from the host's header.
    static NetSession net(netOptions);
    if (problem.empty() && netOptions.mode != NetOptions::None) {
        net.say = [](const std::string& text) { webNetworkLine(text.c_str()); };
        if (std::string why; net.connect(why)) {
            plan.net = &net;
            // The relay's invite code is the match's secret: it is not said in the line.
            const std::string where = !netOptions.relay.empty() ? "through the relay"
                                                                : "at " + netOptions.where.substr(0, netOptions.where.find('#'));
            if (netOptions.mode == NetOptions::Host)
                showRelayInvitation(net.invitation());
            else
                webNetworkLine((netOptions.mode == NetOptions::Watch ? "watching the game " + where
                                                                      : "joined the game " + where + ": this page plays green")
                                   .c_str());
        } else {
            problem = "kessomar2: " + why;
            status = ExitFailed;
        }
    }
    webNetworkGame(plan.net != nullptr);
    static WebHost web(sessionTimeOfDay(plan));
    setHost(&web);
    pageHost = &web;
    if (!problem.empty()) {
        web.textOut(problem + "\n");
        web.gameEnded(status);
        return status;
    }
    if (!plan.replay && (!plan.net || netOptions.mode == NetOptions::Host)) {
        // Watched replays and the games the page joins play in memory: the player's stored
        // settings are not even read. A match the page hosts starts from them, as the
        // window's does.
        WebHost::loadSavedFiles(savedFolder);
        setFileSavedHook(&WebHost::storeSavedFiles);
    }
    const SessionResult session = runSession(web, plan);
    // What failed at the end (a network game stopped by the network) is said too.
    if (!session.error.empty())
        web.textOut(session.error + "\n");
    webNetworkGame(false);
    web.gameEnded(session.status);
    return session.status;
}
