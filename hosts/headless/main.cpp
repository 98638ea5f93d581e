// kessomar2-headless: the game on a virtual clock, driven by a key script, writing
// screenshots, state dumps and a tone log.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hosts/headless/headless_run.h"
#include "platform/data_folder.h"

namespace {

const char* usage =
    "usage: kessomar2-headless [--dir DIR] [--time HH:MM:SS.ss] [--keys SCRIPT] [--idle SECONDS]\n"
    "                          [--shot FILE.png] [--state FILE.json] [--tones FILE.csv]\n"
    "                          [--opponent red|green|both] [--level 1..5]\n";

int badCommandLine(const std::string& reason)
{
    std::fprintf(stderr, "kessomar2-headless: %s\n%s", reason.c_str(), usage);
    return ExitUsage;
}

std::string programDirectory()
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// Output files must be writable before the run starts, so a run never looks good while
// its results went nowhere.
bool writable(const std::string& path)
{
    bool existed = std::filesystem::exists(path);
    std::ofstream probe(path, std::ios::app);
    bool ok = bool(probe);
    probe.close();
    if (ok && !existed)
        std::filesystem::remove(path);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    HeadlessOptions options;
    options.dataDir = dataFolderBeside(programDirectory());
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (i + 1 >= argc)
            return badCommandLine(flag.rfind("--", 0) == 0 ? flag + " needs a value" : "unexpected argument " + flag);
        std::string value = argv[++i];
        if (flag == "--dir") {
            if (!std::filesystem::is_directory(value))
                return badCommandLine("--dir " + value + " is not a directory");
            options.dir = value;
        } else if (flag == "--time") {
            auto t = parseTimeOfDay(value);
            if (!t)
                return badCommandLine("--time wants HH:MM:SS.ss, not " + value);
            options.timeOfDay = *t;
        } else if (flag == "--keys") {
            options.keys = value;
        } else if (flag == "--idle") {
            char* end = nullptr;
            options.idle = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(options.idle >= 0))
                return badCommandLine("--idle wants seconds, not " + value);
        } else if (flag == "--shot" || flag == "--state" || flag == "--tones") {
            if (!writable(value))
                return badCommandLine("cannot write " + value);
            (flag == "--shot" ? options.shotFile : flag == "--state" ? options.stateFile : options.tonesFile) = value;
        } else if (flag == "--opponent") {
            auto sides = parseOpponentSides(value);
            if (!sides)
                return badCommandLine("--opponent wants red, green or both, not " + value);
            options.opponent = *sides;
        } else if (flag == "--level") {
            auto level = parseOpponentLevel(value);
            if (!level)
                return badCommandLine("--level wants 1 to 5, not " + value);
            options.opponentLevel = *level;
        } else {
            return badCommandLine("unknown option " + flag);
        }
    }
    HeadlessResult result = runHeadless(options);
    if (!result.error.empty()) {
        std::fprintf(stderr, "kessomar2-headless: %s\n", result.error.c_str());
        if (result.exitStatus == ExitUsage)
            std::fputs(usage, stderr);
    }
    return result.exitStatus;
}
