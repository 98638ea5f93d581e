// The programs' command lines and sessions from outside: a table of bad command lines that
// both programs must refuse alike, echoed values cut, output paths that cannot be written,
// a watched replay's temporary folder on every way out, replays that end with their last
// key, --dir untouched by a replay, and the option lists of the README and the manual page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "hosts/common/command_line.h"
#include "hosts/headless/headless_options.h"
#include "platform/shown_text.h"
#include "test_support.h"

#ifdef KESS_WINDOW_PROGRAM
#include "hosts/common/window_options.h"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Finished {
    int status = -1;      // the exit status, or 128 + the signal that ended it
    std::string out;      // standard output
    std::string err;      // standard error
};

// A program started with these arguments in folder, its temporary folder tmp, without a
// display; its output goes to files in folder.
pid_t start(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder,
            const std::string& tmp)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("TMPDIR=", 0) != 0 && entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("TMPDIR=" + tmp);
    env.push_back("HOME=" + folder);
    env.push_back("XDG_DATA_HOME=" + folder + "/data");
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (folder + "/.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (folder + "/.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int s : {SIGTERM, SIGHUP, SIGINT})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const std::string here = fs::current_path().string();
    fs::current_path(folder);
    pid_t pid = -1;
    posix_spawn(&pid, program.c_str(), &files, &attributes, argv.data(), envp.data());
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

Finished finish(pid_t pid, const std::string& folder)
{
    Finished f;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        f.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    f.out = read(folder + "/.out");
    f.err = read(folder + "/.err");
    fs::remove(folder + "/.out");
    fs::remove(folder + "/.err");
    return f;
}

Finished run(const std::string& program, const std::vector<std::string>& arguments, const TempDir& dir)
{
    fs::create_directories(dir.file("tmp"));
    return finish(start(program, arguments, dir.path, dir.file("tmp")), dir.path);
}

const std::string headless = KESS_HEADLESS_PROGRAM;

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A replay long enough to be stopped: within a replay's week of play the headless player
// is kept busy by work, not by polls: a game, and a new field (F2) every 100 polls, some
// 20 s of real time in all.
void writeLongReplay(const TempDir& dir, const std::string& name)
{
    std::string text = "kessomar2-replay format 1 program 1.0.0\ntime 10:00:00.00\nsettings none\ntitle none\n1 Enter\n";
    for (int i = 1; i <= 3000; ++i)
        text += std::to_string(i * 100 + 1) + " F2\n";
    dir.write(name, text);
}

}  // namespace

TEST(ShownText, CutsAndEscapes)
{
    const struct {
        std::string text, shown;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("\x1b[31m\x7f", 6), "\\x1B[31m\\x7F"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {std::string(40, 'x'), std::string(40, 'x')},
        {std::string(41, 'x'), std::string(40, 'x') + "..."},
        // Never half a character: "ä" is two bytes, cut before it rather than through it.
        {std::string(39, 'x') + "\xC3\xA4" + "y", std::string(39, 'x') + "..."},
        {"Spiel\xC3\xA4", "Spiel\xC3\xA4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownText(c.text), c.shown) << c.text;
    EXPECT_EQ(quotedValue("it"), "'it'");
}

// Both programs read the shared options through the same rows: a bad command line is the
// same message (after the program's name) and the same status from each.
TEST(SessionPrograms, RefuseBadCommandLinesAlike)
{
#ifndef KESS_WINDOW_PROGRAM
    GTEST_SKIP() << "the window program is not built";
#else
    TempDir dir;
    fs::create_directories(dir.file("game"));
    dir.write("file", "not a folder");
    fs::create_symlink("loop", dir.file("loop"));
    // A replay whose settings file is not the one in game/other.
    fs::create_directories(dir.file("other"));
    dir.write("other/KESSMAR2.DAT", " 1 \r\n 2 \r\n 3 \r\n 0 \r\n");
    dir.write("r.kess2", "kessomar2-replay format 1 program 1.0.0\ntime 10:00:00\nsettings none\ntitle none\n"
                         "10 Esc\nend 10 0.11 ended\n");
    const std::string digits(30000, '7');
    const std::vector<std::vector<std::string>> cases = {
        {"--nonsense"}, {"plain"}, {"-x"}, {"--"}, {"--dir"}, {"--time"}, {"--keys"}, {"--replay"},
        {"--opponent"}, {"--level"}, {"--time", "noon"}, {"--time", "24:00:00"}, {"--time", digits},
        {"--time", "12:00\n:00"}, {"--time=1\x1b[31m2"}, {"--level", "9"}, {"--level="}, {"--level", digits},
        {"--opponent", "blue"}, {"--opponent", "red\ngreen"}, {"--dir", "no-such-folder"}, {"--dir", "file"},
        {"--dir", "loop"}, {"--dir", std::string(300, 'd')}, {"--dir="}, {"--replay="},
        {"--keys", "Enter nokey"}, {"--keys", "'open"}, {"--keys", "wait:99999"}, {"--keys", digits},
        {"--keys", "Enter \x01\x02"}, {"--replay", "no-such.kess2"}, {"--replay", "r.kess2", "--keys", "Enter"},
        {"--replay", "r.kess2", "--time", "10:00:00"}, {"--replay", "r.kess2", "--opponent", "red"},
        {"--replay", "r.kess2", "--dir", "other"}, {"--help=yes"}, {"--version=1"}, {"--help", "--nonsense"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        std::string line;
        for (const std::string& a : arguments)
            line += shownText(a) + " ";
        SCOPED_TRACE(line);
        const Finished h = run(headless, arguments, dir);
        const Finished w = run(KESS_WINDOW_PROGRAM, arguments, dir);
        EXPECT_EQ(h.status, ExitUsage);
        EXPECT_EQ(w.status, ExitUsage);
        const std::string hl = firstLine(h.err), wl = firstLine(w.err);
        ASSERT_EQ(hl.rfind("kessomar2-headless: ", 0), 0u) << h.err;
        ASSERT_EQ(wl.rfind("kessomar2: ", 0), 0u) << w.err;
        EXPECT_EQ(hl.substr(20), wl.substr(11));
        // One short line, whatever the value was.
        EXPECT_LT(hl.size(), 320u);
        for (char c : hl)
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << hl;
    }
#endif
}

// The page reads its address through the window's rows and says the same.
TEST(SessionPrograms, PageParametersReadThroughTheSameRows)
{
    SessionOptions options;
    OptionRows rows;
    for (OptionRow& row : sessionRows(options, true))
        if (row.name == "time" || row.name == "keys")
            rows.push_back(row);
    EXPECT_EQ(parsePageParameters(rows, {{"time", "12:00:00"}, {"keys", "Enter wait:1"}, {"utm", "x"}}), "");
    EXPECT_EQ(options.timeOfDay, 12 * 3600.0);
    EXPECT_EQ(options.keys, "Enter wait:1");
    EXPECT_EQ(parsePageParameters(rows, {{"time", "noon"}}), "?time= takes HH:MM:SS.ss, not 'noon'");
    EXPECT_EQ(parsePageParameters(rows, {{"keys", "Enter nokey"}}), "?keys=: unknown key in key script: 'nokey'");
    EXPECT_EQ(parsePageParameters(rows, {{"keys", "shot:a.png"}}).rfind("?keys=: shot: and state:", 0), 0u);
    const std::string cut = parsePageParameters(rows, {{"time", std::string(100000, '1') + "\n"}});
    EXPECT_EQ(cut, "?time= takes HH:MM:SS.ss, not '" + std::string(40, '1') + "...'");
}

// An output that cannot be written is one line naming it and why: before the run exit
// status 64, during it 1; never an uncaught error.
TEST(SessionPrograms, OutputsThatCannotBeWritten)
{
    TempDir dir;
    fs::create_directories(dir.file("folder.png"));
    const std::string tooLong = std::string(300, 'n');
    for (const char* option : {"--shot", "--state", "--tones", "--record", "--apng"})
        for (const std::string& path : {tooLong + ".out", std::string("no/such/a.out"), std::string("folder.png")}) {
            SCOPED_TRACE(std::string(option) + " " + path.substr(0, 40));
            const Finished f = run(headless, {"--keys", "Esc", option, path}, dir);
            EXPECT_EQ(f.status, ExitUsage);
            EXPECT_EQ(f.err.find('\n'), f.err.size() - 1) << f.err;
            EXPECT_EQ(f.err.rfind("kessomar2-headless: cannot write '" + path.substr(0, 20), 0), 0u) << f.err;
        }
    for (const std::string& token : {"shot:" + tooLong + ".png", std::string("state:no/such/a.json")}) {
        SCOPED_TRACE(token.substr(0, 40));
        const Finished f = run(headless, {"--keys", "wait:0.5 " + token + " Esc"}, dir);
        EXPECT_EQ(f.status, ExitFailed);
        EXPECT_NE(f.err.find("cannot write '"), std::string::npos) << f.err;
    }
    EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"folder.png", "tmp"}));
#ifndef _WIN32
    // An output checked through a link to nothing leaves the link as it was, and no file
    // at its end, when a later output refuses the run.
    TempDir links;
    fs::create_symlink("target.png", links.file("link.png"));
    const Finished f = run(headless, {"--keys", "Esc", "--shot", "link.png", "--state", "no/such/a.json"}, links);
    EXPECT_EQ(f.status, ExitUsage) << f.err;
    EXPECT_EQ(entries(links.path), (std::vector<std::string>{"link.png", "tmp"}));
#endif
}

#ifndef _WIN32
// An output the run cannot write in full (a full disk, a limit on a file's size) is one
// line naming it and why, status 1, and what was there stays: a file keeps its bytes, a
// link to a device stays, and nothing part-written is left beside them.
TEST(SessionPrograms, AnOutputNotWrittenInFullLeavesWhatWasThere)
{
    const std::string keys = "Enter wait:1 V 3 0 Enter Space wait:6";   // every output over 1 KiB
    for (const char* option : {"--shot", "--state", "--tones", "--apng"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        fs::create_symlink("/dev/full", dir.file("full.out"));
        dir.write("old.out", "old\n");
        const Finished full = run(headless, {"--keys", keys, option, "full.out"}, dir);
        EXPECT_EQ(full.status, ExitFailed);
        EXPECT_EQ(full.err, "kessomar2-headless: cannot write 'full.out': No space left on device\n");

        rlimit kept{};
        getrlimit(RLIMIT_FSIZE, &kept);
        rlimit limit = kept;
        limit.rlim_cur = 1024;
        std::signal(SIGXFSZ, SIG_IGN);   // the program inherits both
        setrlimit(RLIMIT_FSIZE, &limit);
        const pid_t pid = start(headless, {"--keys", keys, option, "old.out"}, dir.path, dir.file("tmp"));
        setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, SIG_DFL);
        const Finished limited = finish(pid, dir.path);
        EXPECT_EQ(limited.status, ExitFailed);
        EXPECT_EQ(limited.err, "kessomar2-headless: cannot write 'old.out': File too large\n");
        EXPECT_EQ(dir.read("old.out"), "old\n");
        EXPECT_EQ(entries(dir.path), (std::vector<std::string>{"full.out", "old.out", "tmp"}));
        EXPECT_TRUE(fs::is_symlink(dir.file("full.out")));
    }
}
#endif

// A watched replay's temporary folder goes on every way out that can run code; a folder
// that a run killed outright left behind goes at the next start, and only that one.
TEST(SessionPrograms, ReplayFolderGoesOnEveryWayOut)
{
    TempDir dir;
    writeLongReplay(dir, "long.kess2");
    const std::string tmp = dir.file("tmp");
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        fs::create_directories(tmp);
        const pid_t pid = start(headless, {"--replay", "long.kess2"}, dir.path, tmp);
        for (int i = 0; i < 500 && entries(tmp).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(entries(tmp).size(), 1u);
        kill(pid, signal);
        EXPECT_EQ(finish(pid, dir.path).status, 128 + signal);
        EXPECT_TRUE(entries(tmp).empty());
    }

    // Left behind by a process that is gone (a finished child's id), by one still running
    // (this test), and a folder of another name: only the first goes.
    const pid_t gone = start("/bin/true", {}, dir.path, tmp);
    finish(gone, dir.path);
    const std::string dead = "kessomar2-replay-" + std::to_string(gone) + "-AbC123";
    const std::string live = "kessomar2-replay-" + std::to_string(getpid()) + "-XyZ789";
    for (const std::string& name : {dead, live, std::string("kessomar2-replay-mine")}) {
        fs::create_directories(tmp + "/" + name);
        std::ofstream(tmp + "/" + name + "/KESSMAR2.DAT") << " 1 \r\n";
    }
    dir.write("short.kess2", "kessomar2-replay format 1 program 1.0.0\ntime 10:00:00\nsettings none\ntitle none\n"
                             "end 10 0.11 stopped\n");
    EXPECT_EQ(run(headless, {"--replay", "short.kess2"}, dir).status, ExitStopped);
    EXPECT_EQ(entries(tmp), (std::vector<std::string>{live, "kessomar2-replay-mine"}));
}

// A replay that ends with its last key (Esc at the menu, Esc Y in a game) plays that key
// with --idle 0 and ends as the same keys do.
TEST(SessionPrograms, ReplayEndingWithItsLastKeyEndsAsItsKeys)
{
    for (const char* keys : {"wait:1 Esc", "Enter wait:1 Esc Y", "F1 wait:0.5 Esc wait:0.5 Esc"}) {
        SCOPED_TRACE(keys);
        TempDir dir;
        const Finished recorded =
            run(headless, {"--time", "10:00:00", "--keys", keys, "--idle", "0", "--record", "r.kess2"}, dir);
        const Finished played = run(headless, {"--replay", "r.kess2", "--idle", "0"}, dir);
        EXPECT_EQ(recorded.status, ExitEnded) << recorded.err;
        EXPECT_EQ(played.status, recorded.status) << played.err;
        EXPECT_EQ(played.err, "");
    }
}

// --dir lends a replay its folder's files but never has them changed: a calibration in
// the replay plays in the temporary folder, and the replay's settings file lands there.
TEST(SessionPrograms, ReplayNeverChangesTheNamedFolder)
{
    const std::string replay = std::string(KESS_SOURCE_DIR) + "/tests/scenarios/calibration-then-game/replay.kess2";
    const std::string ownSettings = " 50 \r\n 3 \r\n 3 \r\n 1 \r\n";   // the settings it began with
    for (bool withSettings : {false, true}) {
        SCOPED_TRACE(withSettings ? "the replay's own settings file" : "an empty folder");
        TempDir dir;
        fs::create_directories(dir.file("game"));
        if (withSettings)
            dir.write("game/KESSMAR2.DAT", ownSettings);
        const Finished f = run(headless, {"--replay", replay, "--dir", "game", "--shot", "end.png"}, dir);
        EXPECT_EQ(f.status, ExitStopped) << f.err;
        EXPECT_EQ(entries(dir.file("game")),
                  withSettings ? std::vector<std::string>{"KESSMAR2.DAT"} : std::vector<std::string>{});
        if (withSettings) {
            EXPECT_EQ(dir.read("game/KESSMAR2.DAT"), ownSettings);
        }
        // The run itself is the same as in a folder of its own.
        const Finished alone = run(headless, {"--replay", replay, "--shot", "alone.png"}, dir);
        EXPECT_EQ(alone.status, ExitStopped);
        EXPECT_EQ(dir.read("end.png"), dir.read("alone.png"));
    }
}

// The option lists of the README and the manual page are those of the usage texts.
TEST(SessionPrograms, DocumentsListTheUsagesOptions)
{
    auto options = [](const std::string& text) {
        std::set<std::string> names;
        const std::regex option(R"((^|[^A-Za-z0-9-])--([a-z][a-z-]*))");
        for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
            names.insert((*it)[2]);
        return names;
    };
    auto read = [](const std::string& path) {
        std::ifstream in(std::string(KESS_SOURCE_DIR) + "/" + path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // The synopsis blocks: indented lines from the program's name to the blank line.
    auto synopsis = [](const std::string& readme, const std::string& program) {
        const size_t start = readme.find("\n    " + program + " [");
        const size_t end = readme.find("\n\n", start);
        return start == std::string::npos ? std::string() : readme.substr(start, end - start);
    };
    // A manual page writes each option as \-\-name, in its synopsis and its OPTIONS.
    auto manual = [&](const std::string& page, const std::string& usage) {
        SCOPED_TRACE(page);
        const std::string man = std::regex_replace(read(page), std::regex(R"(\\-)"), "-");
        for (const char* section : {".SH SYNOPSIS", ".SH OPTIONS"}) {
            const size_t at = man.find(section);
            ASSERT_NE(at, std::string::npos) << section;
            EXPECT_EQ(options(man.substr(at, man.find(".SH", at + 1) - at)), options(usage)) << section;
        }
    };
    const std::string readme = read("README.md");
    EXPECT_EQ(options(synopsis(readme, "kessomar2-headless")), options(headlessUsage()));
    manual("desktop/kessomar2-headless.6.in", headlessUsage());
#ifdef KESS_WINDOW_PROGRAM
    EXPECT_EQ(options(synopsis(readme, "kessomar2")), options(usageText()));
    manual("desktop/kessomar2.6.in", usageText());
#endif
}
