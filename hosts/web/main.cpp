// kessomar2 in the browser: the stored folder as the current directory, the embedded
// title picture as the data folder, then the game until it ends. The page's address may
// carry ?time=HH:MM:SS.ss to start the game's clock at that time of day, and ?keys=SCRIPT
// with a key script (keys and waits) for the first polls, as the window's --keys.
#include <emscripten.h>

#include <exception>
#include <string>

#include "hosts/web/web_host.h"
#include "opponent/opponent.h"
#include "platform/replay.h"   // parseTimeOfDay
#include "platform/files.h"
#include "platform/program.h"
#include "shell/start_up.h"

namespace {
// Where the build embeds the title picture, and where the browser keeps the settings.
const char* const dataFolder = "/game";
const char* const savedFolder = "/save";
}  // namespace

// The page's choice of who the computer plays (0 nobody, 1 red, 2 green, 3 both) and its
// level: asked for at the start, and called by the page whenever the player changes it.
extern "C" EMSCRIPTEN_KEEPALIVE void kessSetOpponent(int sides, int level)
{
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

static std::string pageParameter(const char* name)
{
    std::string text;
    for (int c; (c = webParameterChar(name, int(text.size()))) >= 0;)
        text += char(c);
    return text;
}

int main()
{
    std::string time = pageParameter("time");
    static WebHost web(time.empty() ? std::nullopt : parseTimeOfDay(time));
    KeyScriptParse keys = parseKeyScript(pageParameter("keys"));
    web.setKeyScript(keys.tokens);
    setHost(&web);
    WebHost::loadSavedFiles(savedFolder);
    setGameDirectory(savedFolder);
    setDataDirectory(dataFolder);
    setFileSavedHook(&WebHost::storeSavedFiles);
    webApplyOpponentChoice();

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
    web.gameEnded(status);
    return status;
}
