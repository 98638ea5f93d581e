// kessomar2: the game in a window. Takes no arguments; the data folder lies beside it.
#include <cstdio>
#include <exception>
#include <string>

#include "hosts/sdl/sdl_host.h"
#include "platform/files.h"
#include "platform/program.h"
#include "shell/start_up.h"

namespace {

int runGame(SdlHost& sdlHost)
{
    setHost(&sdlHost);
    std::string dir = sdlHost.programDirectory();
    setDataDirectory(dir.empty() ? "" : dir + "/data");
    try {
        startUp();
    } catch (const ProgramEnd& end) {
        return end.status;
    }
}

}  // namespace

int main(int, char**)
{
    int status = 1;
    try {
        SdlHost sdlHost;
        status = runGame(sdlHost);
        setHost(nullptr);
    } catch (const std::exception& error) {
        setHost(nullptr);
        std::fprintf(stderr, "kessomar2: %s\n", error.what());
        return 1;
    }
    return status;
}
