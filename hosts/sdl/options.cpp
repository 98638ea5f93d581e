// The command line of kessomar2. Every option is one row of the table below: its name,
// the value it takes (if any), its line in the usage, and what it sets.
#include "hosts/sdl/options.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/replay.h"   // parseTimeOfDay

namespace fs = std::filesystem;

namespace {

// A row drives both parseCommandLine and usageText, so adding an option means adding a row. A null
// value also decides that "--name=x" is refused; apply then receives an empty string.
struct OptionRow {
    const char* name;                // without the leading "--"
    const char* value;               // the value's name in the usage; nullptr for none
    const char* help;
    // Sets the option; false and a reason when the value is not one it takes.
    bool (*apply)(ParsedCommandLine& parsed, const std::string& value, std::string& error);
};

// Matching is exact, so "Fit" is refused. A refused value returns before scaleGiven is set.
bool setScale(ParsedCommandLine& parsed, const std::string& value, std::string& error)
{
    if (value == "integer")
        parsed.options.scale = ScaleMode::Integer;
    else if (value == "fit")
        parsed.options.scale = ScaleMode::Fit;
    else if (value == "stretch")
        parsed.options.scale = ScaleMode::Stretch;
    else {
        error = "--scale takes integer, fit or stretch, not '" + value + "'";
        return false;
    }
    // Tells an explicit choice apart from the default, even when both name the same mode.
    parsed.options.scaleGiven = true;
    return true;
}

const OptionRow optionTable[] = {
    {"help", nullptr, "show this help and leave",
     [](ParsedCommandLine& p, const std::string&, std::string&) { p.action = ParsedCommandLine::Help; return true; }},
    {"version", nullptr, "show the version and leave",
     [](ParsedCommandLine& p, const std::string&, std::string&) { p.action = ParsedCommandLine::Version; return true; }},
    {"fullscreen", nullptr, "start in full screen (Alt+Enter switches)",
     [](ParsedCommandLine& p, const std::string&, std::string&) { p.options.fullScreen = true; return true; }},
    {"scale", "MODE", "integer (whole-number scale), fit or stretch", setScale},
    {"dir", "DIR", "keep the settings file in DIR and read the title picture from it",
     [](ParsedCommandLine& p, const std::string& value, std::string& error) {
         // An empty dir means "not given" to gameFolderFor, so "--dir=" would otherwise silently
         // play from the current folder.
         if (value.empty()) {
             error = "--dir needs a folder";
             return false;
         }
         p.options.dir = value;
         return true;
     }},
    {"user-dir", nullptr, "keep the settings file in the player's own data folder",
     [](ParsedCommandLine& p, const std::string&, std::string&) { p.options.userDir = true; return true; }},
    {"opponent", "SIDES", "the computer plays red, green or both (Tab hands a side over)",
     [](ParsedCommandLine& p, const std::string& value, std::string& error) {
         // On a bad value the field falls back to None, and the false result makes
         // parseCommandLine report the error.
         auto sides = parseOpponentSides(value);
         if (!sides)
             error = "--opponent takes red, green or both, not '" + value + "'";
         p.options.opponent = sides.value_or(OpponentSides::None);
         return bool(sides);
     }},
    {"level", "N", "how well the computer aims, 1 (a beginner) to 5 (its best); 3 if not given",
     [](ParsedCommandLine& p, const std::string& value, std::string& error) {
         auto level = parseOpponentLevel(value);
         if (!level)
             error = "--level takes 1 to 5, not '" + value + "'";
         p.options.level = level.value_or(defaultOpponentLevel);
         return bool(level);
     }},
    {"time", "HH:MM:SS.ss", "start the game's clock at this time of day",
     [](ParsedCommandLine& p, const std::string& value, std::string& error) {
         // Stored before it is tested: a failed parse leaves the field testing false, as if the
         // option had not been given.
         p.options.timeOfDay = parseTimeOfDay(value);
         if (!p.options.timeOfDay)
             error = "--time takes HH:MM:SS.ss, not '" + value + "'";
         return bool(p.options.timeOfDay);
     }},
    {"keys", "SCRIPT", "play a key script (keys and waits) at the first polls",
     [](ParsedCommandLine& p, const std::string& value, std::string&) { p.options.keys = value; return true; }},
    {"replay", "FILE", "watch a replay (Tab held: 4x speed, Esc leaves), then play on",
     [](ParsedCommandLine& p, const std::string& value, std::string& error) {
         // An empty replay stands for "no replay" in the checks that end parseCommandLine, so it
         // cannot be accepted as a file name.
         if (value.empty()) {
             error = "--replay needs a file";
             return false;
         }
         p.options.replay = value;
         return true;
     }},
};

// Only full names match: "--full" does not find fullscreen. The pointer is into the static table,
// so it stays valid.
const OptionRow* findOption(const std::string& name)
{
    for (const OptionRow& row : optionTable)
        if (name == row.name)
            return &row;
    return nullptr;
}

}  // namespace

std::string usageText()
{
    std::string text = "usage: kessomar2 [OPTION]...\n"
                       "Kessomar II, the artillery game for two players. With no options it\n"
                       "keeps its settings file in the current folder.\n\n";
    for (const OptionRow& row : optionTable) {
        std::string left = std::string("  --") + row.name + (row.value ? std::string(" ") + row.value : "");
        // Pads to column 20, but keeps at least two spaces before the help: "  --help" grows from
        // 8 to 20 characters, while "  --time HH:MM:SS.ss" is already 20 and becomes 22.
        left.resize(std::max<size_t>(left.size() + 2, 20), ' ');
        text += left + row.help + "\n";
    }
    text += "  -h                same as --help\n";
    return text;
}

// Works left to right and stops at the first error. A repeated option is applied again, so the
// later value wins.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    ParsedCommandLine parsed;
    // Overwrites any earlier action, so "--help --bogus" ends as Bad rather than Help.
    auto bad = [&parsed](const std::string& error) {
        parsed.action = ParsedCommandLine::Bad;
        parsed.error = error;
        return parsed;
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (argument == "-h")
            argument = "--help";
        // A bare "--" is refused as well; it does not mark the end of the options.
        if (argument.rfind("--", 0) != 0 || argument.size() == 2)
            return bad("unexpected argument '" + argument + "'");
        std::string name = argument.substr(2);
        std::string value;
        bool inlineValue = false;
        // Splits at the first "=" only, so "--keys=a=b" passes "a=b". The value is copied out
        // before resize cuts it off the name, and inlineValue keeps "--dir=" distinct from "--dir"
        // with no value attached.
        if (size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
            inlineValue = true;
        }
        const OptionRow* row = findOption(name);
        if (!row)
            return bad("unknown option '--" + name + "'");
        if (row->value && !inlineValue) {
            if (i + 1 >= arguments.size())
                return bad("--" + name + " needs a value (" + row->value + ")");
            // The next argument is taken whatever it looks like: "--dir --fullscreen" names a
            // folder called "--fullscreen". Advancing i keeps it from being parsed as an option
            // too.
            value = arguments[++i];
        } else if (!row->value && inlineValue) {
            return bad("--" + name + " takes no value");
        }
        std::string error;
        if (!row->apply(parsed, value, error))
            return bad(error);
    }
    // Help and version skip the conflict checks below, which matter only for a run.
    if (parsed.action != ParsedCommandLine::Run)
        return parsed;
    const GameOptions& o = parsed.options;
    // Conflicts are checked after the loop, so the order in which the options were given makes no
    // difference.
    if (o.userDir && !o.dir.empty())
        return bad("--dir and --user-dir name two different folders: give one");
    if (!o.replay.empty() && (o.timeOfDay || !o.keys.empty()))
        return bad("a replay brings its own time of day and keys: no --time or --keys with --replay");
    if (!o.replay.empty() && o.opponent != OpponentSides::None)
        return bad("a replay holds the computer's keys like a player's: no --opponent with --replay");
    return parsed;
}

// Either argument may be null, as getenv returns for an unset variable. An empty or relative first
// one falls through to home; "/data" gives "/data/kessomar2". An empty result means neither could
// be used.
std::string userDataDirectory(const char* xdgDataHome, const char* home)
{
    // A relative XDG_DATA_HOME is to be ignored, as the base directory rules say.
    if (xdgDataHome && xdgDataHome[0] == '/')
        return std::string(xdgDataHome) + "/kessomar2";
    if (home && home[0] != '\0')
        return std::string(home) + "/.local/share/kessomar2";
    return "";
}

// An empty result means failure, with the reason in error; the current folder is returned as "."
// to keep the two apart. A folder given with --dir must exist already, while the player's own is
// created on demand.
std::string gameFolderFor(const GameOptions& options, std::string& error)
{
    // With an error_code the filesystem calls report failures here instead of throwing.
    std::error_code ec;
    if (!options.dir.empty()) {
        if (!fs::is_directory(options.dir, ec)) {
            error = "--dir " + options.dir + " is not a folder";
            return "";
        }
        return options.dir;
    }
    if (!options.userDir)
        return ".";
    std::string dir = userDataDirectory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (dir.empty()) {
        error = "--user-dir: neither XDG_DATA_HOME nor HOME says where the player's folder is";
        return "";
    }
    fs::create_directories(dir, ec);
    // ec is tested first because is_directory reuses it: after a failed creation the short circuit
    // preserves the reason for the message. A folder that already exists is no error.
    if (ec || !fs::is_directory(dir, ec)) {
        error = "--user-dir: cannot create " + dir + (ec ? ": " + ec.message() : "");
        return "";
    }
    return dir;
}
