// kessomar2: the game in a window. The data folder lies beside the program. --time
// HH:MM:SS.ss starts the game's clock at that time of day instead of the local one;
// --keys SCRIPT plays a key script (keys and waits, as the headless program reads them)
// at the first polls, before the keys of the window.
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
    KeyScript keys;
};

constexpr const char* usage = "usage: kessomar2 [--time HH:MM:SS.ss] [--keys SCRIPT]\n";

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
        if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc) {
            KeyScriptParse script = parseKeyScript(argv[++i]);
            for (const KeyToken& token : script.tokens)
                if (token.kind == KeyToken::Shot || token.kind == KeyToken::State)
                    script.error = "the window's key script takes keys and waits only";
            if (!script.error.empty()) {
                std::fprintf(stderr, "kessomar2: --keys: %s\n", script.error.c_str());
                return std::nullopt;
            }
            options.keys = script.tokens;
            continue;
        }
        std::fprintf(stderr, "kessomar2: unknown option %s\n%s", argv[i], usage);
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
        sdlHost.setKeyScript(options->keys);
        status = runGame(sdlHost);
        setHost(nullptr);
    } catch (const std::exception& error) {
        setHost(nullptr);
        std::fprintf(stderr, "kessomar2: %s\n", error.what());
        return 1;
    }
    return status;
}
