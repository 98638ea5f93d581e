// kessomar2 in the browser: the stored folder as the current directory, the embedded
// title picture as the data folder, then the game until it ends.
#include <exception>

#include "hosts/web/web_host.h"
#include "platform/files.h"
#include "platform/program.h"
#include "shell/start_up.h"

namespace {
// Where the build embeds the title picture, and where the browser keeps the settings.
const char* const dataFolder = "/game";
const char* const savedFolder = "/save";
}  // namespace

int main()
{
    static WebHost web;
    setHost(&web);
    WebHost::loadSavedFiles(savedFolder);
    setGameDirectory(savedFolder);
    setDataDirectory(dataFolder);
    setFileSavedHook(&WebHost::storeSavedFiles);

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
