// The command line of kessomar2: the shared options (hosts/common/command_line.h) and the
// window's own rows, and the folders they name.
#include "hosts/common/window_options.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "hosts/common/command_line.h"
#include "hosts/common/session.h"
#include "kessomar2_version.h"
#include "platform/shown_text.h"
#include "platform/speaker_voice.h"

namespace fs = std::filesystem;

// Compares against scaleModeName's own spellings, so the two directions cannot drift apart. A new
// mode needs a place in this list as well as a case there. The match is exact: "fit" gives Fit,
// while "Fit" or "" gives nothing.
std::optional<ScaleMode> scaleModeNamed(const std::string& name)
{
    for (ScaleMode mode : {ScaleMode::Integer, ScaleMode::Fit, ScaleMode::Stretch})
        if (name == scaleModeName(mode))
            return mode;
    return std::nullopt;
}

std::string scaleModeName(ScaleMode mode)
{
    // Integer leaves by break and shares the last return, so a value outside the three modes also
    // gets a name.
    switch (mode) {
    case ScaleMode::Fit:
        return "fit";
    case ScaleMode::Stretch:
        return "stretch";
    case ScaleMode::Integer:
        break;
    }
    return "integer";
}

namespace {

// The shared rows, with the window's own among them where its usage lists them.
OptionRows windowRows(SessionOptions& session, GameOptions& o)
{
    // The actions below hold o by reference and write to it when they run, so o must outlive the
    // rows returned.
    OptionRows rows = sessionRows(session, true);
    // The order counts: the inserts below pick these rows by position, the first three together
    // and the fourth alone. A row added here means changing those numbers too.
    const OptionRow own[] = {
        {"fullscreen", "", "start in full screen (Alt+Enter switches)",
         [&o](const std::string&) { o.fullScreen = true; return std::string(); }},
        {"scale", "MODE", "integer (whole-number scale), fit or stretch",
         [&o](const std::string& value) -> std::string {
             const auto mode = scaleModeNamed(value);
             if (!mode)
                 return " takes integer, fit or stretch, not " + quotedValue(value);
             o.scale = *mode;
             // The default scale is Integer too, so the mode alone cannot tell "--scale integer"
             // from no --scale at all.
             o.scaleGiven = true;
             return "";
         }},
        {"volume", "0..100", "the speaker's volume for this run (Ctrl+F7 and Ctrl+F8 change it and keep it)",
         [&o](const std::string& value) -> std::string {
             // A negative result marks text that is no volume. o.volume then stays empty, which
             // leaves the kept volume in force.
             if (readVolume(value) < 0)
                 return " takes 0 to 100, not " + quotedValue(value);
             o.volume = readVolume(value);
             return "";
         }},
        {"user-dir", "", "keep the settings file in the player's own data folder",
         [&o](const std::string&) { o.userDir = true; return std::string(); }},
    };
    // The place just behind the named row, or the end when there is no such row. It is searched
    // afresh for each insert, so no iterator from before an insert is used after it.
    auto after = [&rows](const char* name) {
        auto at = rows.begin();
        while (at != rows.end() && at->name != name)
            ++at;
        return at == rows.end() ? at : at + 1;
    };
    rows.insert(after("version"), own, own + 3);
    rows.insert(after("dir"), own[3]);
    const OptionRows net = netRows(o.net, true);
    rows.insert(rows.end(), net.begin(), net.end());
    return rows;
}

const char* const about =
    "Kessomar II, the artillery game for two players. With no options it\n"
    "keeps its settings file in the current folder.\n";

}  // namespace

std::string usageText()
{
    // Nobody reads these two: they only give the rows' actions something to refer to while the
    // text is made.
    SessionOptions session;
    GameOptions options;
    return usageText("kessomar2", about, windowRows(session, options));
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    ParsedCommandLine parsed;
    SessionOptions session;
    GameOptions& o = parsed.options;
    std::string error = parseArguments(windowRows(session, o), arguments);
    // Conflicts matter only to a run: --help beside both --dir and --user-dir still gets its
    // answer. The first complaint found is the one kept.
    if (error.empty() && session.action == SessionOptions::Run) {
        error = sessionConflicts(session);
        if (error.empty())
            error = netConflicts(session, o.net);
        if (error.empty() && o.userDir && !session.dir.empty())
            error = "--dir and --user-dir name two different folders: give one";
    }
    // Copied even when there is an error, so the options may be half filled: action must be looked
    // at first.
    o.dir = session.dir;
    o.opponent = session.opponent;
    o.level = session.level;
    o.timeOfDay = session.timeOfDay;
    o.keys = session.keys;
    o.replay = session.replay;
    // An error outranks the action asked for, so --help on a line that failed to parse ends as
    // Bad.
    parsed.action = !error.empty()                                 ? ParsedCommandLine::Bad
                    : session.action == SessionOptions::Help    ? ParsedCommandLine::Help
                    : session.action == SessionOptions::Version ? ParsedCommandLine::Version
                                                                : ParsedCommandLine::Run;
    parsed.error = error;
    return parsed;
}

std::optional<int> answerWithoutGame(const ParsedCommandLine& command)
{
    switch (command.action) {
    case ParsedCommandLine::Help:
        std::fputs(usageText().c_str(), stdout);
        return ExitEnded;
    case ParsedCommandLine::Version:
        std::printf("kessomar2 %s\n", kessVersion);
        return ExitEnded;
    case ParsedCommandLine::Bad:
        // The complaint and the usage both go to standard error, so a bad command line puts
        // nothing on standard output.
        std::fprintf(stderr, "kessomar2: %s\n%s", command.error.c_str(), usageText().c_str());
        return ExitUsage;
    case ParsedCommandLine::Run:
        break;
    }
    return std::nullopt;
}

std::string gameFolderFor(const GameOptions& options, std::string& error)
{
    std::error_code ec;
    // --dir is looked at first and is only checked, not created; the user folder below is made
    // when it is missing.
    if (!options.dir.empty()) {
        error = folderProblem("--dir", options.dir);
        return error.empty() ? options.dir : "";
    }
    if (!options.userDir)
        return ".";
    std::string dir = playerDataFolder();
    if (dir.empty()) {
#ifdef _WIN32
        error = "--user-dir: APPDATA does not say where the player's folder is";
#else
        error = "--user-dir: neither XDG_DATA_HOME nor HOME says where the player's folder is";
#endif
        return "";
    }
    fs::create_directories(dir, ec);
    // An existing folder is no error to create_directories, so first and later runs both pass.
    // is_directory sets ec anew: when it finds something other than a folder without an error, the
    // message carries no reason.
    if (ec || !fs::is_directory(dir, ec)) {
        error = "--user-dir: cannot create " + quotedValue(dir, 200) + (ec ? ": " + ec.message() : "");
        return "";
    }
    return dir;
}

// ExitEnded means here that the plan is ready, not that a game has ended. On other results the
// plan is only partly filled.
int planWindowSession(const GameOptions& options, SessionPlan& plan, std::string& error, bool& folderFailed)
{
    folderFailed = false;
    plan.keys = parseKeyScript(options.keys).tokens;   // the command line has read it
    plan.timeOfDay = options.timeOfDay;
    plan.opponent = options.opponent;
    plan.level = options.level;
    if (!options.replay.empty()) {
        // A replay is watched in a folder of its own: --dir only lends it its files.
        ReplayParse parsed = loadReplay(options.replay);
        // The replay's own error comes first; --dir is checked only once the replay has loaded.
        error = parsed.error.empty() && !options.dir.empty() ? folderProblem("--dir", options.dir) : parsed.error;
        // Running out of memory is a failure of the run; an unreadable replay or a bad --dir
        // counts as wrong usage. folderFailed stays false for all of these, so runWindowProgram
        // shows no dialog.
        if (!error.empty())
            return parsed.outOfMemory ? ExitFailed : ExitUsage;
        plan.replay = parsed.replay;
        plan.folder = options.dir.empty() ? "." : options.dir;
        plan.folderNamed = !options.dir.empty();
        return ExitEnded;
    }
    plan.folder = gameFolderFor(options, error);
    // An empty folder is the sign of failure, since the current folder comes back as ".".
    if (plan.folder.empty()) {
        folderFailed = true;
        // Without --dir only --user-dir can have failed, which is no mistake in the command line;
        // a bad --dir is one.
        return options.dir.empty() ? ExitFailed : ExitUsage;
    }
    return ExitEnded;
}
