// The command line every program reads (see command_line.h).
#include "hosts/common/command_line.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/key_script.h"
#include "platform/clock.h"   // parseTimeOfDay
#include "platform/shown_text.h"

namespace fs = std::filesystem;

namespace {

// The pointer leads into rows, so it holds only while that vector is left unchanged. Names match
// exactly, and the first row wins if two share a name. For no match the two parsers differ:
// parseArguments reports an unknown option, parsePageParameters skips the parameter.
const OptionRow* findRow(const OptionRows& rows, const std::string& name)
{
    for (const OptionRow& row : rows)
        if (row.name == name)
            return &row;
    return nullptr;
}

// The value through its row; spelled is the option as the player wrote it.
std::string takeValue(const OptionRow& row, const std::string& spelled, const std::string& value)
{
    // A problem text brings its own separator, a space or a colon, so it is glued straight to the
    // option's name: "--grace" and " takes 1 to 86400 seconds, ..." make one sentence.
    const std::string problem = row.take(value);
    return problem.empty() ? "" : spelled + problem;
}

std::string notTaken(const std::string& what, const std::string& value)
{
    return " takes " + what + ", not " + quotedValue(value);
}

// Parses the script only to find out whether it is good; the tokens are dropped, and the caller
// keeps the text itself.
std::string keyScriptProblem(const std::string& text, bool keysAndWaitsOnly)
{
    const KeyScriptParse script = parseKeyScript(text);
    if (!script.error.empty())
        return ": " + script.error;
    if (keysAndWaitsOnly)
        for (const KeyToken& token : script.tokens)
            if (token.kind == KeyToken::Shot || token.kind == KeyToken::State)
                return ": shot: and state: are for kessomar2-headless; this script takes keys and waits";
    return "";
}

}  // namespace

// The row holds a reference to into, which must therefore outlive it. The value's name is captured
// by copy, because the parameter may be a temporary that is gone when the row is used.
OptionRow pathRow(const std::string& name, const std::string& value, const std::string& help, std::string& into)
{
    return {name, value, help, [&into, value](const std::string& path) -> std::string {
                // Reached by "--dir=", which carries a value that is empty; into then keeps what
                // it had.
                if (path.empty())
                    return " needs a value (" + value + ")";
                into = path;
                return "";
            }};
}

// The rows write straight into o, so o must outlive them and stay where it is. Each option takes
// effect as it is read: a repeated one overwrites the earlier value, and options before a bad one
// stay set.
OptionRows sessionRows(SessionOptions& o, bool keysAndWaitsOnly)
{
    return {
        {"help", "", "show this help and leave",
         [&o](const std::string&) { o.action = SessionOptions::Help; return std::string(); }},
        {"version", "", "show the version and leave",
         [&o](const std::string&) {
             // Help wins in either order: after --help this leaves the action alone, while --help
             // after --version overwrites it.
             if (o.action == SessionOptions::Run)
                 o.action = SessionOptions::Version;
             return std::string();
         }},
        pathRow("dir", "FOLDER", "keep the settings file in FOLDER and read the title picture from it", o.dir),
        {"opponent", "SIDES", "the computer plays red, green or both (Tab hands a side over)",
         [&o](const std::string& value) {
             const auto sides = parseOpponentSides(value);
             // A bad value puts the default back and is reported as well; the level row does the
             // same.
             o.opponent = sides.value_or(OpponentSides::None);
             return sides ? "" : notTaken("red, green or both", value);
         }},
        {"level", "N", "how well the computer aims, 1 (a beginner) to 5 (its best); 3 if not given",
         [&o](const std::string& value) {
             const auto level = parseOpponentLevel(value);
             o.level = level.value_or(defaultOpponentLevel);
             return level ? "" : notTaken("1 to 5", value);
         }},
        {"time", "HH:MM:SS.ss", "start the game's clock at this time of day",
         [&o](const std::string& value) {
             // The optional itself records whether a time was given, so even a time of 0 counts as
             // given in sessionConflicts and netConflicts.
             o.timeOfDay = parseTimeOfDay(value);
             return o.timeOfDay ? "" : notTaken("HH:MM:SS.ss", value);
         }},
        {"keys", "SCRIPT",
         keysAndWaitsOnly ? "play a key script (keys and waits) at the first polls"
                          : "play a key script (keys, waits, shot:FILE.png, state:FILE.json) at the first polls",
         [&o, keysAndWaitsOnly](const std::string& value) {
             o.keys = value;
             return keyScriptProblem(value, keysAndWaitsOnly);
         }},
        pathRow("replay", "FILE", "watch a replay (Tab held: 4x speed, Esc leaves), then play on", o.replay),
    };
}

OptionRows netRows(NetOptions& o, bool withHost)
{
    // Builds the rows that share one mode and one where. The inner function refers to the caller's
    // NetOptions, not to this helper, so the rows stay usable after netRows returns.
    auto row = [&o](const std::string& name, NetOptions::Mode mode, const std::string& value, const std::string& help) {
        return OptionRow{name, value, help, [&o, mode](const std::string& where) -> std::string {
                             // Repeating the same option is allowed and the last value counts; a
                             // different one is refused, unless the Host mode came only from
                             // --relay.
                             if (o.mode != NetOptions::None && o.mode != mode && !o.relayHosts)
                                 return ": one of --host, --join and --watch at a time";
                             o.relayHosts = false;
                             if (where.empty())
                                 return " needs a value";
                             o.mode = mode;
                             o.where = where;
                             return "";
                         }};
    };
    OptionRows rows;
    if (withHost)
        rows.push_back(row("host", NetOptions::Host, "[ADDR:]PORT",
                           "host a game across machines: listen there and print the invitation"));
    rows.push_back(row("join", NetOptions::Join, "INVITATION", "play the other side of a hosted game (green)"));
    rows.push_back(row("watch", NetOptions::Watch, "INVITATION", "watch a hosted game"));
#if KESS_RELAY
    if (withHost)
        rows.push_back({"relay", "NODES",
                        "through a relay (nats:// nodes, comma-separated; its key in the file KESS_RELAY_KEY names): "
                        "alone it hosts and prints an invite code, which --join and --watch take",
                        [&o](const std::string& nodes) -> std::string {
                            if (nodes.empty())
                                return " needs a value";
                            o.relay = nodes;
                            // Hosting is assumed only while no mode is chosen, and relayHosts
                            // marks it as assumed. So --join works before or after --relay:
                            // before, the mode is already Join and stays; after, the row above
                            // replaces Host.
                            if (o.mode == NetOptions::None) {
                                o.mode = NetOptions::Host;
                                o.relayHosts = true;
                            }
                            return "";
                        }});
#endif
    rows.push_back({"grace", "SECONDS", "how long the other side may be silent before --if-gone (default 30)",
                    [&o](const std::string& value) -> std::string {
                        const auto seconds = parseSeconds(value);
                        if (!seconds || *seconds < 1)
                            return notTaken("1 to 86400 seconds", value);
                        o.graceSeconds = *seconds;
                        return "";
                    }});
    rows.push_back({"if-gone", "WHAT", "then wait, let the computer play its side (computer), or end (the default)",
                    [&o](const std::string& value) -> std::string {
                        if (value == "wait")
                            o.whenGone = NetGone::Wait;
                        else if (value == "computer")
                            o.whenGone = NetGone::Computer;
                        else if (value == "end")
                            o.whenGone = NetGone::End;
                        else
                            return notTaken("wait, computer or end", value);
                        return "";
                    }});
    return rows;
}

// Looks at the finished options, so it belongs after parsing, when their order no longer matters.
// Without a network mode nothing is checked, and --grace or --if-gone alone raise no complaint.
std::string netConflicts(const SessionOptions& session, const NetOptions& net)
{
    if (net.mode == NetOptions::None)
        return "";
    if (!session.replay.empty())
        return "a network game is played, not a replay: no --replay with --host, --join or --watch";
    if (net.mode != NetOptions::Host && session.timeOfDay)
        return "the host's time of day starts the game: no --time with --join or --watch";
    // With --relay alone where stays empty; only an explicit --host fills it in Host mode.
    if (net.mode == NetOptions::Host && !net.relay.empty() && !net.where.empty())
        return "a game through a relay is hosted with --relay alone: no --host with --relay";
    if (net.mode == NetOptions::Watch && session.opponent != OpponentSides::None)
        return "a watcher plays no side: no --opponent with --watch";
    return "";
}

// Expects the arguments without the program's name, since reading starts at index 0. It works from
// left to right and stops at the first problem; rules between options are left to sessionConflicts
// and netConflicts.
std::string parseArguments(const OptionRows& rows, const std::vector<std::string>& arguments)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i] == "-h" ? "--help" : arguments[i];
        // Searching backwards from position 0 tests just the prefix. A bare "--" is refused too,
        // as it names no option.
        if (argument.rfind("--", 0) != 0 || argument.size() == 2)
            return "unexpected argument " + quotedValue(argument);
        std::string name = argument.substr(2);
        // Keeps "--dir=" (an empty value, left to the row to judge) apart from "--dir" (no value
        // yet, so the next argument is used).
        std::optional<std::string> value;
        // Splits at the first equals sign, so a value may contain more: "--dir=a=b" gives dir and
        // "a=b". The value must be copied before the name is cut short.
        if (const size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        const OptionRow* row = findRow(rows, name);
        if (!row)
            return "unknown option " + quotedValue("--" + name);
        if (!row->value.empty() && !value) {
            if (i + 1 >= arguments.size())
                return "--" + name + " needs a value (" + row->value + ")";
            // The next argument is taken whatever it looks like: "--dir --help" names a folder
            // "--help". Advancing i keeps it from being read as an option.
            value = arguments[++i];
        } else if (row->value.empty() && value) {
            return "--" + name + " takes no value";
        }
        const std::string problem = takeValue(*row, "--" + name, value.value_or(""));
        if (!problem.empty())
            return problem;
    }
    return "";
}

std::string parsePageParameters(const OptionRows& rows,
                                const std::vector<std::pair<std::string, std::string>>& parameters)
{
    for (const auto& [name, value] : parameters)
        if (const OptionRow* row = findRow(rows, name)) {
            // Spelled as in the address, so a message begins "?level= takes 1 to 5". Whether a row
            // wants a value is not checked here: "?help=1" counts as help, whose row ignores the
            // value.
            const std::string problem = takeValue(*row, "?" + name + "=", value);
            if (!problem.empty())
                return problem;
        }
    return "";
}

std::string sessionConflicts(const SessionOptions& o)
{
    if (!o.replay.empty()) {
        std::vector<std::string> given;
        if (o.timeOfDay)
            given.push_back("--time");
        if (!o.keys.empty())
            given.push_back("--keys");
        if (!o.keysFile.empty())
            given.push_back("--keys-file");
        if (!given.empty()) {
            std::string list;
            // Joins the names as a sentence would: two give "--time or --keys", three give
            // "--time, --keys or --keys-file".
            for (size_t i = 0; i < given.size(); ++i)
                list += (i == 0 ? "" : i + 1 == given.size() ? " or " : ", ") + given[i];
            return "a replay brings its own time of day and keys: no " + list + " with --replay";
        }
        if (o.opponent != OpponentSides::None)
            return "a replay holds the computer's keys like a player's: no --opponent with --replay";
    }
    return "";
}

std::string usageText(const std::string& program, const std::string& about, const OptionRows& rows)
{
    std::string text = "usage: " + program + " [OPTION]...\n" + about + "\n";
    for (const OptionRow& row : rows) {
        std::string left = "  --" + row.name + (row.value.empty() ? "" : " " + row.value);
        // Help texts start at column 20, or two spaces after a longer left part: "  --host
        // [ADDR:]PORT" is 20 characters, so its help starts at 22.
        left.resize(std::max<size_t>(left.size() + 2, 20), ' ');
        text += left + row.help + "\n";
    }
    // Has no row of its own, because parseArguments turns -h into --help before looking up a row.
    text += "  -h                same as --help\n";
    return text;
}

std::string folderProblem(const std::string& option, const std::string& path)
{
    std::error_code ec;
    // Follows links, so a link to a folder passes. With the error code given, a failed lookup is
    // reported through it instead of thrown.
    const fs::file_status status = fs::status(path, ec);
    if (status.type() == fs::file_type::directory)
        return "";
    // A missing path may also set ec, so it is recognised by its type and gets the same plain
    // message as a path that is not a folder. Other failures fall through to the system's own
    // text.
    if (status.type() == fs::file_type::not_found || (!ec && status.type() != fs::file_type::directory))
        return option + " " + quotedValue(path, 200) + " is not a folder";
    return option + " " + quotedValue(path, 200) + ": " + ec.message();
}

std::string outputProblem(const std::string& path)
{
    // Opened for appending, so that a file already there keeps what it holds. A file
    // made here goes again: through a link to nothing it is the link's target that was
    // made, and the link stays.
    struct stat before;
    // Must come before the opening, which creates a missing file. stat follows links, so a link to
    // nothing counts as no file.
    const bool existed = stat(path.c_str(), &before) == 0;
    std::FILE* probe = std::fopen(path.c_str(), "ab");
    if (!probe)
        return "cannot write " + quotedValue(path, 200) + ": " + std::strerror(errno);
    std::fclose(probe);
    if (!existed) {
        std::error_code ec;
        // The target exists by now, so canonical can resolve the link to it. If either lookup
        // fails, ec is set and nothing is removed.
        const fs::path made = fs::is_symlink(path, ec) ? fs::canonical(path, ec) : fs::path(path);
        if (!ec)
            fs::remove(made, ec);
    }
    return "";
}
