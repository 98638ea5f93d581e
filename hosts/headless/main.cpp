// kessomar2-headless: the game on a virtual clock, driven by a key script or a replay,
// writing screenshots, state dumps, a tone log, replays and animated pictures.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "hosts/headless/headless_run.h"
#include "platform/data_folder.h"

namespace {

const char* usage =
    "usage: kessomar2-headless [--dir DIR] [--time HH:MM:SS.ss] [--keys SCRIPT] [--idle SECONDS]\n"
    "                          [--shot FILE.png] [--state FILE.json] [--tones FILE.csv]\n"
    "                          [--record FILE.kess2] [--replay FILE.kess2]\n"
    "                          [--apng FILE.png [--from SECONDS] [--to SECONDS]]\n";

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

std::optional<double> secondsValue(const std::string& value)
{
    char* end = nullptr;
    double seconds = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !(seconds >= 0) || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

// A replay plays in a folder of its own unless --dir names one, so that the settings
// file it recreates never lands among a player's files.
struct PlayFolder {
    std::string path;
    ~PlayFolder()
    {
        std::error_code ec;
        if (!path.empty())
            std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    HeadlessOptions options;
    options.dataDir = dataFolderBeside(programDirectory());
    bool dirGiven = false, timeGiven = false, keysGiven = false, clipGiven = false;
    std::string replayFile;

    // Each option takes one value; its handler returns the reason the value is refused.
    using Handler = std::function<std::string(const std::string&)>;
    auto output = [](std::string& target) {
        return [&target](const std::string& value) {
            target = value;
            return writable(value) ? std::string() : "cannot write " + value;
        };
    };
    auto clipTime = [&](double& target, const char* flag) {
        return [&target, &clipGiven, flag](const std::string& value) {
            auto seconds = secondsValue(value);
            clipGiven = true;
            if (seconds)
                target = *seconds;
            return seconds ? std::string() : std::string(flag) + " wants seconds, not " + value;
        };
    };
    const std::pair<const char*, Handler> flags[] = {
        {"--dir", [&](const std::string& value) {
             options.dir = value;
             dirGiven = true;
             return std::filesystem::is_directory(value) ? "" : "--dir " + value + " is not a directory";
         }},
        {"--time", [&](const std::string& value) {
             auto t = parseTimeOfDay(value);
             timeGiven = true;
             if (t)
                 options.timeOfDay = *t;
             return t ? "" : "--time wants HH:MM:SS.ss, not " + value;
         }},
        {"--keys", [&](const std::string& value) {
             options.keys = value;
             keysGiven = true;
             return std::string();
         }},
        {"--idle", [&](const std::string& value) {
             auto seconds = secondsValue(value);
             if (seconds)
                 options.idle = *seconds;
             return seconds ? "" : "--idle wants seconds, not " + value;
         }},
        {"--shot", output(options.shotFile)},
        {"--state", output(options.stateFile)},
        {"--tones", output(options.tonesFile)},
        {"--record", output(options.recordFile)},
        {"--apng", output(options.apngFile)},
        {"--replay", [&](const std::string& value) {
             replayFile = value;
             return std::string();
         }},
        {"--from", clipTime(options.apngFrom, "--from")},
        {"--to", clipTime(options.apngTo, "--to")},
    };

    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (i + 1 >= argc)
            return badCommandLine(flag.rfind("--", 0) == 0 ? flag + " needs a value" : "unexpected argument " + flag);
        std::string value = argv[++i];
        const Handler* handler = nullptr;
        for (const auto& [name, h] : flags)
            if (flag == name)
                handler = &h;
        if (!handler)
            return badCommandLine("unknown option " + flag);
        std::string refused = (*handler)(value);
        if (!refused.empty())
            return badCommandLine(refused);
    }
    if (clipGiven && options.apngFile.empty())
        return badCommandLine("--from and --to choose the part of the run --apng writes");
    if (options.apngFrom >= options.apngTo)
        return badCommandLine("--from must come before --to");

    PlayFolder playFolder;
    if (!replayFile.empty()) {
        if (keysGiven || timeGiven)
            return badCommandLine("a replay brings its own keys and time of day: no --keys or --time with --replay");
        ReplayParse parsed = loadReplay(replayFile);
        if (!parsed.error.empty()) {
            std::fprintf(stderr, "kessomar2-headless: %s\n", parsed.error.c_str());
            return ExitUsage;
        }
        options.replay = parsed.replay;
        if (!dirGiven) {
            char pattern[] = "/tmp/kessomar2-replay-XXXXXX";
            if (!mkdtemp(pattern)) {
                std::fprintf(stderr, "kessomar2-headless: cannot make a folder to play the replay in\n");
                return ExitUsage;
            }
            options.dir = playFolder.path = pattern;
        }
    }

    HeadlessResult result = runHeadless(options);
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "kessomar2-headless: %s\n", warning.c_str());
    if (!result.error.empty()) {
        std::fprintf(stderr, "kessomar2-headless: %s\n", result.error.c_str());
        if (result.exitStatus == ExitUsage && options.replay.has_value() == false)
            std::fputs(usage, stderr);
    }
    return result.exitStatus;
}
