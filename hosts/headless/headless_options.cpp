// The command line of kessomar2-headless (see headless_options.h).
#include "hosts/headless/headless_options.h"

#include "platform/key_script.h"   // parseSeconds
#include "platform/shown_text.h"

namespace {

// The exit statuses in this text are what scripts rely on, so they have to agree with what
// runHeadless returns and main passes on.
const char* const about =
    "Kessomar II on a virtual clock, for tests and pictures: a key script or a replay\n"
    "plays the game as fast as it can, and the screen, the state and the tones are\n"
    "written at its end. Exit status: 0 the game ended, 1 a fatal message or an output\n"
    "not written, 2 stopped after the script and --idle, 64 a bad command line.\n";

// A row of virtual seconds, 0 to a day; given (if any) notes that it was.
OptionRow secondsRow(const std::string& name, const std::string& help, double& into, bool* given = nullptr)
{
    // The lambda runs later, inside parseArguments, and writes through the captured reference, so
    // the variable behind `into` must outlive the row. It answers "" when the value is taken and
    // an error text otherwise.
    return {name, "SECONDS", help, [&into, given](const std::string& value) -> std::string {
                const auto seconds = parseSeconds(value);
                // A refused value returns before either write, so the default stays and `given` is
                // not raised.
                if (!seconds)
                    return " takes 0 to 86400 seconds, not " + quotedValue(value);
                into = *seconds;
                if (given)
                    *given = true;
                return "";
            }};
}

// Each row is tied to a field of `line`, so parsing the rows fills it in directly. The caller must
// keep `line` alive and in place while the rows are in use.
OptionRows headlessRows(HeadlessCommandLine& line)
{
    HeadlessOptions& run = line.run;
    OptionRows rows = sessionRows(line.session, false);
    for (OptionRow& row : rows) {
        if (row.name == "dir")
            row.help = "the game's folder (default: the current one): settings file, title picture";
        if (row.name == "opponent")
            row.help = "the computer plays red, green or both";
        if (row.name == "replay")
            row.help = "play a replay instead of a script (no --keys, --keys-file, --time, --opponent)";
    }
    // The key file goes into the session options, not into `run`, so that sessionConflicts is
    // given it too; parseHeadlessCommandLine copies it across afterwards.
    OptionRows own = {
        pathRow("keys-file", "FILE", "a key script in a file ('#' starts a comment), played before --keys",
                line.session.keysFile),
        secondsRow("idle", "end the run this long after the script (default 1, at most 86400)", run.idle),
        pathRow("shot", "FILE.png", "the screen at the end of the run", run.shotFile),
        pathRow("state", "FILE.json", "the game's state at the end of the run", run.stateFile),
        pathRow("tones", "FILE.csv", "every tone of the run: start, frequency, duration", run.tonesFile),
        pathRow("record", "FILE.kess2", "record the run as a replay", run.recordFile),
        pathRow("apng", "FILE.png", "the run as an animated picture, the frames a window shows", run.apngFile),
        secondsRow("from", "the first second of the run --apng keeps", run.apngFrom, &line.clipGiven),
        secondsRow("to", "the last second of the run --apng keeps", run.apngTo, &line.clipGiven),
    };
    // The usage: the run's options after the shared ones, then the network's.
    rows.insert(rows.end(), own.begin(), own.end());
    const OptionRows net = netRows(line.net, true);
    rows.insert(rows.end(), net.begin(), net.end());
    return rows;
}

}  // namespace

HeadlessCommandLine parseHeadlessCommandLine(const std::vector<std::string>& arguments)
{
    HeadlessCommandLine line;
    {
        // The inner block drops the rows, with their references into `line`, before `line` is
        // returned.
        const OptionRows rows = headlessRows(line);
        line.error = parseArguments(rows, arguments);
    }
    // For help, version or a bad line the shared options are not copied, so `run` is complete only
    // when the action is Run and the error is empty.
    if (!line.error.empty() || line.session.action != SessionOptions::Run)
        return line;
    const SessionOptions& s = line.session;
    // The checks stop at the first complaint, so the user sees one reason at a time.
    if (line.error = sessionConflicts(s); !line.error.empty())
        return line;
    if (line.error = netConflicts(s, line.net); !line.error.empty())
        return line;
    // Without --from and --to the range is 0 to infinity and passes the second test. An empty
    // range is refused: --from 5 --to 5 fails, and so does --to 0 alone, since 0 >= 0.
    if (line.clipGiven && line.run.apngFile.empty())
        line.error = "--from and --to choose the part of the run --apng writes";
    else if (line.run.apngFrom >= line.run.apngTo)
        line.error = "--from must come before --to";
    HeadlessOptions& run = line.run;
    if (!s.dir.empty()) {
        run.dir = s.dir;
        run.dirNamed = true;
    }
    // Without a given time the run keeps its default of noon.
    if (s.timeOfDay)
        run.timeOfDay = *s.timeOfDay;
    run.keys = s.keys;
    run.keysFile = s.keysFile;
    run.opponent = s.opponent;
    run.opponentLevel = s.level;
    return line;
}

// The folder is tested only when --dir named it. Outputs follow in the order listed, and the first
// problem ends the check, so later outputs are not tried.
std::string checkHeadlessFiles(const HeadlessCommandLine& line)
{
    if (line.run.dirNamed)
        if (std::string problem = folderProblem("--dir", line.run.dir); !problem.empty())
            return problem;
    for (const std::string* output : {&line.run.shotFile, &line.run.stateFile, &line.run.tonesFile,
                                      &line.run.recordFile, &line.run.apngFile})
        if (!output->empty())
            if (std::string problem = outputProblem(*output); !problem.empty())
                return problem;
    return "";
}

std::string headlessUsage()
{
    // The rows need fields to refer to even when nothing is parsed; building the usage from the
    // same rows keeps it in step with what the parser accepts.
    HeadlessCommandLine unused;
    return usageText("kessomar2-headless", about, headlessRows(unused));
}
