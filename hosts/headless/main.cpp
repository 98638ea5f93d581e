// kessomar2-headless: the game on a virtual clock, driven by a key script, writing
// screenshots, state dumps and a tone log.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "hosts/headless/headless_run.h"
#include "hosts/headless/key_script.h"
#include "platform/data_folder.h"

namespace {

const char* usage =
    "usage: kessomar2-headless [--dir DIR] [--time HH:MM:SS.ss] [--keys SCRIPT] [--keys-file FILE]\n"
    "                          [--idle SECONDS] [--shot FILE.png] [--state FILE.json] [--tones FILE.csv]\n"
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

// An option takes its value into the run's options, or says why it cannot ("").
struct Option {
    const char* name;
    std::string (*take)(HeadlessOptions& options, const std::string& value);
};

std::string takeOutput(std::string& into, const std::string& value)
{
    if (!writable(value))
        return "cannot write " + value;
    into = value;
    return "";
}

const Option options[] = {
    {"--dir",
     [](HeadlessOptions& o, const std::string& v) -> std::string {
         if (!std::filesystem::is_directory(v))
             return "--dir " + v + " is not a directory";
         o.dir = v;
         return "";
     }},
    {"--time",
     [](HeadlessOptions& o, const std::string& v) -> std::string {
         auto t = parseTimeOfDay(v);
         if (!t)
             return "--time wants HH:MM:SS.ss, not " + v.substr(0, 40);
         o.timeOfDay = *t;
         return "";
     }},
    {"--keys", [](HeadlessOptions& o, const std::string& v) -> std::string {
         o.keys = v;
         return "";
     }},
    {"--keys-file", [](HeadlessOptions& o, const std::string& v) -> std::string {
         o.keysFile = v;
         return "";
     }},
    {"--idle",
     [](HeadlessOptions& o, const std::string& v) -> std::string {
         auto seconds = parseSeconds(v);
         if (!seconds)
             return "--idle wants 0 to 86400 seconds, not " + v.substr(0, 40);
         o.idle = *seconds;
         return "";
     }},
    {"--shot", [](HeadlessOptions& o, const std::string& v) { return takeOutput(o.shotFile, v); }},
    {"--state", [](HeadlessOptions& o, const std::string& v) { return takeOutput(o.stateFile, v); }},
    {"--tones", [](HeadlessOptions& o, const std::string& v) { return takeOutput(o.tonesFile, v); }},
    {"--opponent",
     [](HeadlessOptions& o, const std::string& v) -> std::string {
         auto sides = parseOpponentSides(v);
         if (!sides)
             return "--opponent wants red, green or both, not " + v.substr(0, 40);
         o.opponent = *sides;
         return "";
     }},
    {"--level",
     [](HeadlessOptions& o, const std::string& v) -> std::string {
         auto level = parseOpponentLevel(v);
         if (!level)
             return "--level wants 1 to 5, not " + v.substr(0, 40);
         o.opponentLevel = *level;
         return "";
     }},
};

}  // namespace

int main(int argc, char** argv)
{
    HeadlessOptions run;
    run.dataDir = dataFolderBeside(programDirectory());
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
        const std::string problem = option->take(run, argv[++i]);
        if (!problem.empty())
            return badCommandLine(problem);
    }
    HeadlessResult result = runHeadless(run);
    if (!result.error.empty()) {
        std::fprintf(stderr, "kessomar2-headless: %s\n", result.error.c_str());
        if (result.exitStatus == ExitUsage)
            std::fputs(usage, stderr);
    }
    return result.exitStatus;
}
