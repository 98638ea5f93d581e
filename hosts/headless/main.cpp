// kessomar2-headless: the game on a virtual clock, driven by a key script or a replay,
// writing screenshots, state dumps, a tone log, replays and animated pictures.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hosts/headless/headless_run.h"
#include "hosts/headless/key_script.h"
#include "platform/data_folder.h"
#include "platform/files.h"

namespace {

const char* usage =
    "usage: kessomar2-headless [--dir DIR] [--time HH:MM:SS.ss] [--keys SCRIPT] [--keys-file FILE]\n"
    "                          [--idle SECONDS] [--shot FILE.png] [--state FILE.json] [--tones FILE.csv]\n"
    "                          [--opponent red|green|both] [--level 1..5]\n"
    "                          [--record FILE.kess2] [--replay FILE.kess2]\n"
    "                          [--apng FILE.png [--from SECONDS] [--to SECONDS]]\n";

int badCommandLine(const std::string& reason)
{
    std::fprintf(stderr, "kessomar2-headless: %s\n%s", reason.c_str(), usage);
    return ExitUsage;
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

// The run's options, and what the command line said that the run itself does not hold.
struct CommandLine {
    HeadlessOptions run;
    std::string replayFile;
    bool dirGiven = false, timeGiven = false, keysGiven = false, clipGiven = false;
};

// An option takes its value into the command line, or says why it cannot ("").
struct Option {
    const char* name;
    std::string (*take)(CommandLine& line, const std::string& value);
};

std::string takeOutput(std::string& into, const std::string& value)
{
    if (!writable(value))
        return "cannot write " + value;
    into = value;
    return "";
}

std::string takeClipTime(CommandLine& line, double& into, const char* name, const std::string& value)
{
    auto seconds = parseSeconds(value);
    if (!seconds)
        return std::string(name) + " wants 0 to 86400 seconds, not " + value.substr(0, 40);
    into = *seconds;
    line.clipGiven = true;
    return "";
}

const Option options[] = {
    {"--dir",
     [](CommandLine& c, const std::string& v) -> std::string {
         if (!std::filesystem::is_directory(v))
             return "--dir " + v + " is not a directory";
         c.run.dir = v;
         c.dirGiven = true;
         return "";
     }},
    {"--time",
     [](CommandLine& c, const std::string& v) -> std::string {
         auto t = parseTimeOfDay(v);
         if (!t)
             return "--time wants HH:MM:SS.ss, not " + v.substr(0, 40);
         c.run.timeOfDay = *t;
         c.timeGiven = true;
         return "";
     }},
    {"--keys", [](CommandLine& c, const std::string& v) -> std::string {
         c.run.keys = v;
         c.keysGiven = true;
         return "";
     }},
    {"--keys-file", [](CommandLine& c, const std::string& v) -> std::string {
         c.run.keysFile = v;
         c.keysGiven = true;
         return "";
     }},
    {"--idle",
     [](CommandLine& c, const std::string& v) -> std::string {
         auto seconds = parseSeconds(v);
         if (!seconds)
             return "--idle wants 0 to 86400 seconds, not " + v.substr(0, 40);
         c.run.idle = *seconds;
         return "";
     }},
    {"--shot", [](CommandLine& c, const std::string& v) { return takeOutput(c.run.shotFile, v); }},
    {"--state", [](CommandLine& c, const std::string& v) { return takeOutput(c.run.stateFile, v); }},
    {"--tones", [](CommandLine& c, const std::string& v) { return takeOutput(c.run.tonesFile, v); }},
    {"--record", [](CommandLine& c, const std::string& v) { return takeOutput(c.run.recordFile, v); }},
    {"--replay", [](CommandLine& c, const std::string& v) -> std::string {
         c.replayFile = v;
         return "";
     }},
    {"--apng", [](CommandLine& c, const std::string& v) { return takeOutput(c.run.apngFile, v); }},
    {"--from", [](CommandLine& c, const std::string& v) { return takeClipTime(c, c.run.apngFrom, "--from", v); }},
    {"--to", [](CommandLine& c, const std::string& v) { return takeClipTime(c, c.run.apngTo, "--to", v); }},
    {"--opponent",
     [](CommandLine& c, const std::string& v) -> std::string {
         auto sides = parseOpponentSides(v);
         if (!sides)
             return "--opponent wants red, green or both, not " + v.substr(0, 40);
         c.run.opponent = *sides;
         return "";
     }},
    {"--level",
     [](CommandLine& c, const std::string& v) -> std::string {
         auto level = parseOpponentLevel(v);
         if (!level)
             return "--level wants 1 to 5, not " + v.substr(0, 40);
         c.run.opponentLevel = *level;
         return "";
     }},
};

}  // namespace

int main(int argc, char** argv)
{
    CommandLine line;
    HeadlessOptions& run = line.run;
    run.dataDir = dataFolderBeside(runningProgramFolder());
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        const Option* option = nullptr;
        for (const Option& o : options)
            if (flag == o.name)
                option = &o;
        if (!option)
            return badCommandLine(flag.rfind("--", 0) == 0 ? "unknown option " + flag : "unexpected argument " + flag);
        if (i + 1 >= argc)
            return badCommandLine(flag + " needs a value");
        const std::string problem = option->take(line, argv[++i]);
        if (!problem.empty())
            return badCommandLine(problem);
    }
    if (line.clipGiven && run.apngFile.empty())
        return badCommandLine("--from and --to choose the part of the run --apng writes");
    if (run.apngFrom >= run.apngTo)
        return badCommandLine("--from must come before --to");

    // A replay plays in a folder of its own unless --dir names one.
    TemporaryFolder playFolder;
    if (!line.replayFile.empty()) {
        if (line.keysGiven || line.timeGiven)
            return badCommandLine("a replay brings its own keys and time of day: no --keys, --keys-file or --time with --replay");
        if (run.opponent != OpponentSides::None)
            return badCommandLine("a replay holds the computer's keys like a player's: no --opponent with --replay");
        ReplayParse parsed = loadReplay(line.replayFile);
        if (!parsed.error.empty()) {
            std::fprintf(stderr, "kessomar2-headless: %s\n", parsed.error.c_str());
            return ExitUsage;
        }
        run.replay = parsed.replay;
        if (!line.dirGiven) {
            if (!playFolder.make()) {
                std::fprintf(stderr, "kessomar2-headless: cannot make a folder to play the replay in\n");
                return ExitUsage;
            }
            run.dir = playFolder.path;
        }
    }

    HeadlessResult result = runHeadless(run);
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "kessomar2-headless: %s\n", warning.c_str());
    if (!result.error.empty()) {
        std::fprintf(stderr, "kessomar2-headless: %s\n", result.error.c_str());
        if (result.exitStatus == ExitUsage && !run.replay)
            std::fputs(usage, stderr);
    }
    return result.exitStatus;
}
