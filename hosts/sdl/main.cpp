// kessomar2: the game in a window. The data folder lies beside the program; the one option,
// --time HH:MM:SS.ss, starts the game's clock at that time of day instead of the local one.
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "hosts/sdl/sdl_host.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/program.h"
#include "shell/start_up.h"

namespace {

struct WindowOptions {
    std::optional<double> timeOfDay;   // nothing: the local time of day
};

// The options, or nothing after printing what is wrong.
std::optional<WindowOptions> parseOptions(int argc, char** argv)
{
    WindowOptions options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--time") == 0 && i + 1 < argc) {
            options.timeOfDay = parseTimeOfDay(argv[++i]);
            if (!options.timeOfDay) {
                std::fprintf(stderr, "kessomar2: --time wants HH:MM:SS.ss, not %s\n", argv[i]);
                return std::nullopt;
            }
            continue;
        }
        std::fprintf(stderr, "kessomar2: unknown option %s\nusage: kessomar2 [--time HH:MM:SS.ss]\n",
                     argv[i]);
        return std::nullopt;
    }
    return options;
}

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

int main(int argc, char** argv)
{
    std::optional<WindowOptions> options = parseOptions(argc, argv);
    if (!options)
        return 64;
    int status = 1;
    try {
        SdlHost sdlHost(options->timeOfDay);
        status = runGame(sdlHost);
        setHost(nullptr);
    } catch (const std::exception& error) {
        setHost(nullptr);
        std::fprintf(stderr, "kessomar2: %s\n", error.what());
        return 1;
    }
    return status;
}
