// The command line of every program: one row per option (its name, its value, its line
// in the usage, what it sets), one parser for "--name value" and "--name=value" (and the
// page's address parameters), one usage text made from the rows, the options that every
// program shares and the rules between them, and one exit status per kind of failure.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "opponent/opponent.h"
#include "platform/net_play.h"

// Exit statuses: the game ended itself (or --help, --version); a fatal message, an output
// that could not be written during the run, or the machine refusing what the run needs
// (a temporary folder, the player's folder); a headless run stopped after its script;
// a bad command line, or a file or folder it names that cannot serve, found before the
// run starts.
enum ExitStatus { ExitEnded = 0, ExitFailed = 1, ExitStopped = 2, ExitUsage = 64 };

struct OptionRow {
    std::string name;      // without the leading "--"
    std::string value;     // the value's name in the usage; "" for an option without one
    std::string help;      // its line in the usage
    // Takes the value; "" when it may, else why not, said after the option's name
    // (" takes 1 to 5, not '9'", ": unknown key ...").
    std::function<std::string(const std::string& value)> take;
};
using OptionRows = std::vector<OptionRow>;

// What the options every program shares set.
struct SessionOptions {
    enum Action { Run, Help, Version } action = Run;
    std::string dir;                    // --dir; "" for none
    std::optional<double> timeOfDay;    // --time
    std::string keys;                   // --keys, the script's text
    std::string keysFile;               // --keys-file (the headless program's)
    std::string replay;                 // --replay
    OpponentSides opponent = OpponentSides::None;
    int level = defaultOpponentLevel;
};

// A game across machines: --host [ADDR:]PORT listens, --join INVITATION plays the other
// side, --watch INVITATION watches (the page takes ?join= through the same row).
struct NetOptions {
    enum Mode { None, Host, Join, Watch } mode = None;
    std::string where;                  // Host: [ADDR:]PORT; Join, Watch: the invitation
    // The other side silent this long (a lost link that does not come back, a program
    // gone): wait on, let the computer play its side, or end the game.
    double graceSeconds = 30;
    NetGone whenGone = NetGone::End;
};

// --help, --version, --dir, --time, --keys, --replay, --opponent and --level. With
// keysAndWaitsOnly, a key script's shot: and state: tokens are refused (the window's and
// the page's scripts type keys only).
OptionRows sessionRows(SessionOptions& options, bool keysAndWaitsOnly);
// A row that takes a path: "" is no path.
OptionRow pathRow(const std::string& name, const std::string& value, const std::string& help, std::string& into);

// --host, --join and --watch (withHost false: --join and --watch only, for the page,
// which cannot listen).
OptionRows netRows(NetOptions& options, bool withHost);
// The rules between the network options and the shared ones: "" or why not.
std::string netConflicts(const SessionOptions& session, const NetOptions& net);

// Reads the arguments through the rows; "" or why the command line is bad (one line).
std::string parseArguments(const OptionRows& rows, const std::vector<std::string>& arguments);
// The page's address parameters (name, value) through the same rows, named as the
// address has them ("?time="); parameters that no row takes are not the game's.
std::string parsePageParameters(const OptionRows& rows,
                                const std::vector<std::pair<std::string, std::string>>& parameters);
// The rules between the shared options: "" or why they do not go together.
std::string sessionConflicts(const SessionOptions& options);

// "usage: PROGRAM [OPTION]...", the about text, then one line per row.
std::string usageText(const std::string& program, const std::string& about, const OptionRows& rows);

// Why a folder named on the command line cannot be the game's: "" when it can.
std::string folderProblem(const std::string& option, const std::string& path);
// Why a file cannot be written where an option names it ("cannot write 'PATH': why"),
// found by writing it, before the run; "" when it can. Leaves no file that was not there.
std::string outputProblem(const std::string& path);
