// The command line of kessomar2: a table of command lines and what each one means, and
// the player's own folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "hosts/common/replay_folder.h"
#include "hosts/common/window_choices.h"
#include "hosts/common/window_options.h"

namespace {

using Action = ParsedCommandLine::Action;

// A row of the table gives its fields in this order and leaves off the rest, which keep the
// defaults below. A row that sets opponent must therefore spell out every field before it. Put a
// new field last, with a default, or the existing rows change meaning.
struct CommandLineCase {
    std::vector<std::string> arguments;
    Action action;
    bool fullScreen = false;
    ScaleMode scale = ScaleMode::Integer;
    std::string dir = "";
    bool userDir = false;
    // Matched as a substring of the parser's message, so a row can pin just the telling words,
    // such as "give one" for --dir together with --user-dir.
    std::string errorPart = "";       // a piece of the reason for a bad command line
    OpponentSides opponent = OpponentSides::None;
    int level = defaultOpponentLevel;
};

// Each row is parsed from scratch and compared field by field with what the row expects. The
// checks are EXPECTs, so one wrong row does not hide the rows after it.
TEST(Options, CommandLines)
{
    // Both spellings of a value occur, the next argument and the part after '='. An empty value is
    // treated by option: "--scale=" is a mode that is not known (not ''), while "--dir=" and
    // "--replay=" count as having no value at all.
    const CommandLineCase cases[] = {
        {{}, Action::Run},
        {{"--help"}, Action::Help},
        {{"-h"}, Action::Help},
        {{"--version"}, Action::Version},
        {{"--fullscreen"}, Action::Run, true},
        {{"--scale", "integer"}, Action::Run, false, ScaleMode::Integer},
        {{"--scale", "fit"}, Action::Run, false, ScaleMode::Fit},
        {{"--scale=stretch"}, Action::Run, false, ScaleMode::Stretch},
        {{"--fullscreen", "--scale", "fit"}, Action::Run, true, ScaleMode::Fit},
        {{"--dir", "/tmp/game"}, Action::Run, false, ScaleMode::Integer, "/tmp/game"},
        {{"--dir=saves"}, Action::Run, false, ScaleMode::Integer, "saves"},
        {{"--user-dir"}, Action::Run, false, ScaleMode::Integer, "", true},
        // A help request among other options still only helps.
        {{"--fullscreen", "--help"}, Action::Help, true},
        // Faults: each names what is wrong.
        {{"--bogus"}, Action::Bad, false, ScaleMode::Integer, "", false, "unknown option '--bogus'"},
        {{"-x"}, Action::Bad, false, ScaleMode::Integer, "", false, "'-x'"},
        {{"game.dat"}, Action::Bad, false, ScaleMode::Integer, "", false, "unexpected argument 'game.dat'"},
        {{"--"}, Action::Bad, false, ScaleMode::Integer, "", false, "'--'"},
        {{"--scale"}, Action::Bad, false, ScaleMode::Integer, "", false, "--scale needs a value"},
        {{"--scale", "huge"}, Action::Bad, false, ScaleMode::Integer, "", false, "not 'huge'"},
        {{"--scale="}, Action::Bad, false, ScaleMode::Integer, "", false, "not ''"},
        {{"--scale", "Fit"}, Action::Bad, false, ScaleMode::Integer, "", false, "not 'Fit'"},
        {{"--dir"}, Action::Bad, false, ScaleMode::Integer, "", false, "--dir needs a value"},
        {{"--dir="}, Action::Bad, false, ScaleMode::Integer, "", false, "--dir needs a value (FOLDER)"},
        {{"--fullscreen=yes"}, Action::Bad, false, ScaleMode::Integer, "", false, "--fullscreen takes no value"},
        {{"--help=me"}, Action::Bad, false, ScaleMode::Integer, "", false, "--help takes no value"},
        {{"--dir", "a", "--user-dir"}, Action::Bad, false, ScaleMode::Integer, "", false, "give one"},
        {{"--replay"}, Action::Bad, false, ScaleMode::Integer, "", false, "--replay needs a value"},
        {{"--replay="}, Action::Bad, false, ScaleMode::Integer, "", false, "--replay needs a value (FILE)"},
        {{"--replay", "a.kess2", "--time", "10:00:00"}, Action::Bad, false, ScaleMode::Integer, "", false, "own time of day"},
        {{"--keys", "F1", "--replay=a.kess2"}, Action::Bad, false, ScaleMode::Integer, "", false, "own time of day"},
        {{"--replay=a.kess2", "--opponent", "red"}, Action::Bad, false, ScaleMode::Integer, "", false, "no --opponent"},
        {{"--opponent", "red"}, Action::Run, false, ScaleMode::Integer, "", false, "", OpponentSides::Red},
        {{"--opponent=both", "--level", "5"}, Action::Run, false, ScaleMode::Integer, "", false, "",
         OpponentSides::Both, 5},
        {{"--level=1", "--opponent", "green"}, Action::Run, false, ScaleMode::Integer, "", false, "",
         OpponentSides::Green, 1},
        {{"--opponent", "Red"}, Action::Bad, false, ScaleMode::Integer, "", false, "not 'Red'"},
        {{"--opponent", "none"}, Action::Bad, false, ScaleMode::Integer, "", false, "red, green or both"},
        {{"--level", "0"}, Action::Bad, false, ScaleMode::Integer, "", false, "1 to 5, not '0'"},
        {{"--level", "6"}, Action::Bad, false, ScaleMode::Integer, "", false, "not '6'"},
        {{"--level", "3.5"}, Action::Bad, false, ScaleMode::Integer, "", false, "not '3.5'"},
        {{"--level"}, Action::Bad, false, ScaleMode::Integer, "", false, "--level needs a value"},
        // A bad option after --help is still a bad command line.
        {{"--help", "--bogus"}, Action::Bad, false, ScaleMode::Integer, "", false, "unknown option"},
    };
    for (const CommandLineCase& c : cases) {
        std::string line;
        for (const std::string& a : c.arguments)
            line += a + " ";
        // Every row fails on the same few source lines, so the trace is what tells which command
        // line was being parsed.
        SCOPED_TRACE("kessomar2 " + line);
        ParsedCommandLine parsed = parseCommandLine(c.arguments);
        EXPECT_EQ(parsed.action, c.action) << parsed.error;
        // For a bad command line only the action and the reason are promised. The options are not
        // compared, since the parser may have filled some of them in before it met the fault.
        if (c.action == Action::Bad) {
            EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << parsed.error;
            continue;
        }
        EXPECT_EQ(parsed.options.fullScreen, c.fullScreen);
        EXPECT_EQ(parsed.options.scale, c.scale);
        EXPECT_EQ(parsed.options.dir, c.dir);
        EXPECT_EQ(parsed.options.userDir, c.userDir);
        EXPECT_EQ(parsed.options.opponent, c.opponent);
        EXPECT_EQ(parsed.options.level, c.level);
    }
}

// --volume is for its run: a whole number of 0 to 100.
TEST(Options, Volume)
{
    // The errorPart decides how a row is checked: with text in it the command line must be bad,
    // and volume is not looked at; without text it must run and give the volume.
    struct Case {
        std::vector<std::string> arguments;
        int volume;                   // -1: none given, or a bad command line
        const char* errorPart;
    } cases[] = {
        {{}, -1, ""},
        {{"--volume", "0"}, 0, ""},
        {{"--volume=100"}, 100, ""},
        {{"--volume", "35", "--scale", "fit"}, 35, ""},
        {{"--volume", "101"}, -1, "--volume takes 0 to 100, not '101'"},
        {{"--volume", "-5"}, -1, "not '-5'"},
        {{"--volume", "5.5"}, -1, "not '5.5'"},
        {{"--volume", "loud"}, -1, "not 'loud'"},
        {{"--volume"}, -1, "--volume needs a value"},
    };
    for (const Case& c : cases) {
        ParsedCommandLine parsed = parseCommandLine(c.arguments);
        // back() on an empty vector is undefined, and the first row has no arguments, hence the
        // test before it.
        SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments.back());
        if (*c.errorPart) {
            EXPECT_EQ(parsed.action, Action::Bad);
            EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << parsed.error;
        } else {
            EXPECT_EQ(parsed.action, Action::Run) << parsed.error;
            // The option is an optional, and -1 lies outside 0 to 100, so "none given" cannot be
            // confused with a volume of 0, which is a choice of its own.
            EXPECT_EQ(parsed.options.volume.value_or(-1), c.volume);
        }
    }
}

// The window's kept choices: what the keys chose comes back; a damaged or foreign file
// costs the choices it spoils, never the start.
TEST(Options, KeptWindowChoices)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs side by side out of each other's folders, and the removal
    // clears what an earlier process with the same id may have left. The folder is not made here:
    // the first load has to cope without it.
    fs::path root = fs::temp_directory_path() / ("kess-choices-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const std::string path = (root / "player" / windowChoicesFile).string();

    // Neither the file nor its folder exists yet, and that is no error: the defaults come back,
    // with an empty scale for "nothing kept".
    WindowChoices none = loadWindowChoices(path);
    EXPECT_EQ(none.volume, defaultVolume);
    EXPECT_EQ(none.scale, "");

    // The player's folder is made on first use.
    EXPECT_EQ(saveWindowChoices(path, WindowChoices{30, "stretch"}), "");
    WindowChoices back = loadWindowChoices(path);
    EXPECT_EQ(back.volume, 30);
    EXPECT_EQ(back.scale, "stretch");
    // The save leaves no ".new" file beside the kept one once it has succeeded; the failing save
    // further down is held to the same.
    EXPECT_FALSE(fs::exists(path + ".new"));

    // Each line of the text stands or falls by itself. "volume 40 50" is dropped whole, not read
    // as 40, and unknown lines are passed over, so the volume 10 after "colour red" still counts.
    struct Case {
        const char* text;
        int volume;
        const char* scale;
    } cases[] = {
        {"volume 0\nscale integer\n", 0, "integer"},
        {"volume 80\r\nscale fit\r\n", 80, "fit"},
        {"scale fit\nvolume 20", 20, "fit"},                   // any order, no last line end
        {"volume 101\nscale huge\n", defaultVolume, ""},
        {"volume -1\nvolume\nscale\n", defaultVolume, ""},
        {"volume 40 50\nscale fit stretch\n", defaultVolume, ""},
        {"volume 40\nvolume 60\n", 60, ""},                   // the last one counts
        {"# a note\ncolour red\n\nvolume 10\n", 10, ""},
        {"\x01\xff\x80 volume\nvolume \xff\n", defaultVolume, ""},
    };
    for (const Case& c : cases) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the load reads the file. Binary mode keeps the \r\n and the odd bytes exactly as
        // the table has them, and opening truncates the case before.
        std::ofstream(path, std::ios::binary) << c.text;
        WindowChoices read = loadWindowChoices(path);
        EXPECT_EQ(read.volume, c.volume) << c.text;
        EXPECT_EQ(read.scale, c.scale) << c.text;
    }

    // A folder where the file should be: the save says why, and the folder stays.
    fs::remove(path);
    fs::create_directories(path);
    // The save returns its reason for failing, and an empty string for success, so "not empty" is
    // the failure here.
    EXPECT_NE(saveWindowChoices(path, WindowChoices{}), "");
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_FALSE(fs::exists(path + ".new"));
    fs::remove_all(root);
}

// Volume moves between multiples of ten and stops at 0 and 100, and the scaling names go round in
// a ring of three.
TEST(Options, VolumeStepsAndTheScalingCycle)
{
    EXPECT_EQ(steppedVolume(50, 1), 60);
    EXPECT_EQ(steppedVolume(50, -1), 40);
    EXPECT_EQ(steppedVolume(35, 1), 40);    // between steps: onto the next step
    // Down from 35 is 30, not 25: a volume between steps goes to the nearest step in that
    // direction.
    EXPECT_EQ(steppedVolume(35, -1), 30);
    EXPECT_EQ(steppedVolume(100, 1), 100);
    EXPECT_EQ(steppedVolume(0, -1), 0);
    EXPECT_EQ(steppedVolume(5, -1), 0);
    EXPECT_EQ(nextScaleName("integer"), "fit");
    EXPECT_EQ(nextScaleName("fit"), "stretch");
    EXPECT_EQ(nextScaleName("stretch"), "integer");
    // The kept choices hold the scaling as a name, so each mode's name must lead back to the same
    // mode.
    for (ScaleMode mode : {ScaleMode::Integer, ScaleMode::Fit, ScaleMode::Stretch})
        EXPECT_EQ(scaleModeNamed(scaleModeName(mode)), mode);
    // An empty name is what a load gives when no scaling was kept. It must stay "no mode" and not
    // turn into one of the three.
    EXPECT_EQ(scaleModeNamed(""), std::nullopt);
}

// The list is kept by hand: a new option goes unchecked until it is added here. The placeholder
// words are part of the match, so rewording the usage text means changing them too.
TEST(Options, UsageListsEveryOption)
{
    std::string usage = usageText();
    for (const char* option : {"--help", "--version", "--fullscreen", "--scale MODE", "--dir FOLDER", "--user-dir",
                               "--replay FILE", "--opponent SIDES", "--level N", "--volume 0..100"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// Both environment values are passed in as arguments, so these cases need no change to the real
// environment. An absolute first value wins; otherwise the home folder is used, and with neither
// the answer is empty.
TEST(Options, UserDataFolder)
{
    EXPECT_EQ(userDataFolder("/data", "/home/p"), "/data/kessomar2");
    EXPECT_EQ(userDataFolder(nullptr, "/home/p"), "/home/p/.local/share/kessomar2");
    EXPECT_EQ(userDataFolder("", "/home/p"), "/home/p/.local/share/kessomar2");
    // A relative XDG_DATA_HOME is not to be used.
    EXPECT_EQ(userDataFolder("data", "/home/p"), "/home/p/.local/share/kessomar2");
    EXPECT_EQ(userDataFolder(nullptr, nullptr), "");
    EXPECT_EQ(userDataFolder(nullptr, ""), "");
}

// Three sources of the folder are tried: no option gives the current folder, --dir must name one
// that exists, and --user-dir makes its own. A failure is an empty result with the reason in
// error.
TEST(Options, GameFolder)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("kess-options-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::string error;

    GameOptions none;
    EXPECT_EQ(gameFolderFor(none, error), ".");

    GameOptions dir;
    dir.dir = root.string();
    EXPECT_EQ(gameFolderFor(dir, error), root.string());
    dir.dir = (root / "missing").string();
    EXPECT_EQ(gameFolderFor(dir, error), "");
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(root / "missing")) << "--dir never creates a folder";

    // The player's folder is made on first use, parents and all, and found again after.
    GameOptions user;
    user.userDir = true;
    // The text is copied before the first setenv, which may make the pointer from getenv invalid.
    // Afterwards the pointer serves only to tell whether the variable was set at all.
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    std::string savedXdg = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
    EXPECT_EQ(gameFolderFor(user, error), (root / "share" / "kessomar2").string()) << error;
    EXPECT_TRUE(fs::is_directory(root / "share" / "kessomar2"));
    EXPECT_EQ(gameFolderFor(user, error), (root / "share" / "kessomar2").string()) << error;
    // A file where the folder should be is an error, not a folder.
    fs::create_directories(root / "blocked");
    { std::FILE* f = std::fopen((root / "blocked" / "kessomar2").c_str(), "w"); std::fclose(f); }
    setenv("XDG_DATA_HOME", (root / "blocked").c_str(), 1);
    EXPECT_EQ(gameFolderFor(user, error), "");
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;

    // The environment belongs to the whole process, so later tests would see the changed value. A
    // variable that was not set is removed again, since set-but-empty is a different state.
    if (oldXdg)
        setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    fs::remove_all(root);
}

TEST(ReplayFolder, NamesAndPruning)
{
    EXPECT_EQ(replayFolder(userDataFolder("/data", "/home/p")), "/data/kessomar2/replays");
    EXPECT_EQ(replayFolder(userDataFolder(nullptr, "/home/p")), "/home/p/.local/share/kessomar2/replays");
    // No data folder means no replay folder: the empty string is passed on and does not become
    // "/replays".
    EXPECT_EQ(replayFolder(userDataFolder(nullptr, nullptr)), "");

    // std::tm counts years from 1900 and months from 0, so month 0 is January and appears as "01"
    // in the name.
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 5;
    local.tm_hour = 9;
    local.tm_min = 3;
    local.tm_sec = 7;
    EXPECT_EQ(replayFileName(local), "2026-01-05-090307.kess2");
    EXPECT_EQ(replayFileName(local, 2), "2026-01-05-090307-2.kess2");

    // Oldest first by the moment in the name, then by the game within its second (-10
    // after -9); the player's own files and near-misses are never counted or deleted.
    const std::vector<std::string> names = {
        "2026-01-05-090307-10.kess2", "notes.txt", "2026-01-05-090307.kess2", "2025-12-31-235959.kess2",
        "2026-01-05-090307-9.kess2", "my-great-shot.kess2", "2026-01-05-090307.kess2.bak", "2026-1-05-090307.kess2",
        "2026-01-05-090307-.kess2", "2026-01-06-000000.kess2",
    };
    // Five of the ten names are recordings. In order they are 2025-12-31, then 090307, 090307-9
    // and 090307-10 of 5 January, then 6 January; keeping 2 gives up the first three. Sorting as
    // plain text would put -10 before -9.
    EXPECT_EQ(replaysToPrune(names, 2), (std::vector<std::string>{"2025-12-31-235959.kess2", "2026-01-05-090307.kess2",
                                                                   "2026-01-05-090307-9.kess2"}));
    EXPECT_EQ(replaysToPrune(names, 5), std::vector<std::string>{});
    // Keeping none gives up the five recordings and still not the other five names.
    EXPECT_EQ(replaysToPrune(names, 0).size(), 5u);
}

TEST(ReplayFolder, NewRecordingLeavesTheLastTwenty)
{
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("kess-replays-" + std::to_string(::getpid()));
    fs::remove_all(root);
    std::tm local{};
    local.tm_year = 2026 - 1900;
    // The month stays 0, January, but the day must be set, because days count from 1.
    local.tm_mday = 1;
    std::string error;

    // The folder is made, parents and all.
    const fs::path folder = root / "share" / "kessomar2" / "replays";
    std::string first = newReplayPath(folder.string(), local, error);
    EXPECT_EQ(first, (folder / "2026-01-01-000000.kess2").string()) << error;
    EXPECT_TRUE(fs::is_directory(folder));

    // Empty files will do, since pruning goes by the names.
    auto touch = [](const fs::path& path) { std::FILE* f = std::fopen(path.c_str(), "w"); std::fclose(f); };
    // Second 0 is the file already made above, so 25 recordings exist afterwards, 000000 to
    // 000024. The loop leaves tm_sec at 24, which makes the next call collide with the last file.
    for (int second = 0; second < 25; ++second) {
        local.tm_sec = second;
        touch(folder / replayFileName(local));
    }
    touch(folder / "keep-me.kess2");
    // A second game in the same second gets a name of its own; the oldest recordings go
    // so that 19 remain beside the new one, which is made at once.
    const std::string next = newReplayPath(folder.string(), local, error);
    EXPECT_EQ(next, (folder / "2026-01-01-000024-2.kess2").string()) << error;
    EXPECT_TRUE(fs::is_regular_file(next));
    int recordings = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        recordings += entry.path().filename() != "keep-me.kess2";
    EXPECT_EQ(recordings, replaysKept);
    // Of the 25 recordings 19 stay, so the six oldest go, 000000 to 000005. These two lines check
    // both sides of that edge, and they depend on replaysKept being 20.
    EXPECT_FALSE(fs::exists(folder / "2026-01-01-000005.kess2"));
    EXPECT_TRUE(fs::exists(folder / "2026-01-01-000006.kess2"));
    EXPECT_TRUE(fs::exists(folder / "keep-me.kess2"));

    // A file where the folder should be: no path, and a reason.
    touch(root / "blocked");
    EXPECT_EQ(newReplayPath((root / "blocked" / "replays").string(), local, error), "");
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    // An empty folder is what replayFolder gives when there is no home; it yields no path either.
    EXPECT_EQ(newReplayPath("", local, error), "");
    fs::remove_all(root);
}

// Two windows started in the same second, and a link planted where the next recording
// goes: each recording is a new file of its own in the folder, never one reached
// through a link.
TEST(ReplayFolder, EveryRecordingIsANewFileOfItsOwn)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("kess-claims-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mday = 1;
    std::string error;
    const fs::path elsewhere = folder / "elsewhere.kess2";
    // The link's target does not exist, so a check that follows links would take this name for
    // free, and writing to it would create the target.
    fs::create_symlink(elsewhere, folder / "2026-01-01-000000.kess2");

    // The time is the same for both calls. The first passes over the link's name and takes -2, and
    // because it creates that file at once the second has to go on to -3.
    const std::string first = newReplayPath(folder.string(), local, error);
    const std::string second = newReplayPath(folder.string(), local, error);
    EXPECT_EQ(first, (folder / "2026-01-01-000000-2.kess2").string()) << error;
    EXPECT_EQ(second, (folder / "2026-01-01-000000-3.kess2").string()) << error;
    // symlink_status looks at the entry itself, whereas is_regular_file on the plain path would
    // follow a link and be satisfied by its target.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(first)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(second)));
    // Had a recording been opened through the link, this file would now exist.
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_TRUE(fs::is_symlink(folder / "2026-01-01-000000.kess2"));
    fs::remove_all(folder);
}

}  // namespace
