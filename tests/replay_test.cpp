// Replays: the digest, key names, the file's fields and its loader's errors (odd input,
// cut recordings, a full disk), and that a recorded run plays back to the same screen,
// state, tones and settings file.
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "hosts/common/png_file.h"
#include "hosts/headless/state_dump.h"
#include "platform/key_names.h"
#include "platform/keyboard.h"
#include "platform/program.h"
#include "platform/replay.h"
#include "platform/sha256.h"
#include "shell/replay_files.h"
#include "tests/test_support.h"

TEST(Sha256, KnownDigestsAcrossBlockBoundaries)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // The length field fits in the last block up to 55 bytes; from 56 it needs another.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sha256Hex(c.message), c.digest) << c.message.size() << " bytes";
}

TEST(KeyNames, EveryKeyStringReadsBackFromItsName)
{
    std::vector<std::string> keys;
    for (int c = 0; c < 256; ++c) {
        keys.push_back(std::string(1, char(c)));
        keys.push_back(extendedKey(c));
    }
    for (const std::string& key : keys) {
        const std::string name = keyName(key);
        ASSERT_FALSE(name.empty());
        EXPECT_EQ(name.find_first_of(" \t\r\n"), std::string::npos) << name;
        EXPECT_EQ(keyFromName(name), key) << name;
    }
    EXPECT_EQ(keyName("\r"), "Enter");
    EXPECT_EQ(keyName(" "), "Space");
    EXPECT_EQ(keyName(extendedKey(Key::F10)), "F10");
    EXPECT_EQ(keyName("'"), "''");
    EXPECT_EQ(keyName("\x82"), "char:130");
    EXPECT_EQ(keyName(extendedKey(45)), "scan:45");
    for (const char* bad : {"char:256", "char:", "char:-1", "scan:1000", "char:1x", "Enterr"})
        EXPECT_FALSE(keyFromName(bad)) << bad;
}

TEST(ReplayFields, BytesAndTimesReadBackExactly)
{
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += char(c);
    for (const std::string& bytes : {std::string(""), std::string(" 10 \r\n 5495 \r\n 7 \r\n 0 \r\n"), all}) {
        const std::string quoted = quoteBytes(bytes);
        EXPECT_EQ(quoted.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(unquoteBytes(quoted), bytes) << quoted;
    }
    EXPECT_EQ(quoteBytes(" 10 \r\n\"\\"), R"(" 10 \r\n\"\\")");
    for (const char* bad : {"", "\"", "abc", "\"a\\q\"", "\"\\x4\"", "\"\\xg0\"", "\"a\"b\"", "\"\\\""})
        EXPECT_FALSE(unquoteBytes(bad)) << bad;

    // A time of day keeps every bit, in as few decimals as that takes.
    EXPECT_EQ(formatTimeOfDay(15 * 3600 + 0.3), "15:00:00.30");
    EXPECT_EQ(formatTimeOfDay(0), "00:00:00.00");
    for (double t : {0.0, 0.01, 54000.3, 86399.99, 43210.123456789, 3600 * 7 + 1.0 / 3, 86399.999999})
        EXPECT_EQ(parseTimeOfDay(formatTimeOfDay(t)), t) << formatTimeOfDay(t);
    for (const char* bad : {"24:00:00", "12:60:00", "12:00:60", "noon", "1:2:3", "12:00:00.", "-1:00:00"})
        EXPECT_FALSE(parseTimeOfDay(bad)) << bad;
    EXPECT_FALSE(parseTimeOfDay("12:00:00." + std::string(30000, '5')));
}

namespace {

const std::string header =
    "kessomar2-replay format 1 program 0.1.0\n"
    "time 15:00:00.30\n"
    "settings \" 10 \\r\\n 5495 \\r\\n 7 \\r\\n 0 \\r\\n\"\n"
    "title none\n";

}  // namespace

TEST(ReplayFile, ReadsWhatItWrites)
{
    ReplayParse p = parseReplay("# a comment before the header\n" + header +
                                "1 Enter\n\n   # keys, one a poll\n93 A\n94 ''\n95 'x'\n96 char:130\n97 scan:45\n"
                                "end 200 3.25 stopped\n# the end\n");
    ASSERT_EQ(p.error, "");
    const Replay& r = p.replay;
    EXPECT_EQ(r.programVersion, "0.1.0");
    EXPECT_EQ(r.start.timeOfDay, 15 * 3600 + 0.3);
    EXPECT_EQ(r.start.settings, " 10 \r\n 5495 \r\n 7 \r\n 0 \r\n");
    EXPECT_EQ(r.start.titleSha256, "");
    ASSERT_EQ(r.keys.size(), 6u);
    EXPECT_EQ(r.keys[0].poll, 1);
    EXPECT_EQ(r.keys[0].key, "\r");
    EXPECT_EQ(r.keys[2].key, "'");
    EXPECT_EQ(r.keys[3].key, "x");
    EXPECT_EQ(r.keys[4].key, "\x82");
    EXPECT_EQ(r.keys[5].key, extendedKey(45));
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->polls, 200);
    EXPECT_EQ(r.end->time, 3.25);
    EXPECT_FALSE(r.end->gameEnded);

    // Written out and read again it is the same replay; Windows line ends read too.
    ReplayParse again = parseReplay(formatReplay(r));
    ASSERT_EQ(again.error, "");
    EXPECT_EQ(formatReplay(again.replay), formatReplay(r));
    std::string crlf;
    for (char c : formatReplay(r))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(formatReplay(parseReplay(crlf).replay), formatReplay(r));
    // A recording cut off by a crash has no end line and still plays.
    EXPECT_EQ(parseReplay(header + "5 Esc\n").error, "");
}

TEST(ReplayFile, LoaderErrorsNameTheLine)
{
    struct Case {
        std::string text;
        const char* error;   // the start of the message
    };
    const std::string keys = header + "1 Enter\n";
    const Case cases[] = {
        {"", "line 1: no replay in the file"},
        {"# only a comment\n", "line 2: no replay in the file"},
        {"kessomar2 replay\n", "line 1: not a Kessomar II replay"},
        {"kessomar2-replay format 2 program 9.0\nwhatever comes in format 2\n", "line 1: replay format 2 is not known"},
        {"kessomar2-replay format x program 0.1.0\n", "line 1: the header should read"},
        {"kessomar2-replay format 1\n", "line 1: the header should read"},
        {"kessomar2-replay format 1 program 0.1.0\n", "line 2: the file ends before its time line"},
        {"kessomar2-replay format 1 program 0.1.0\ntime 15:00:00.30\nsettings none\n",
         "line 4: the file ends before its title line"},
        {"kessomar2-replay format 1 program 0.1.0\ntime 25:00:00\n", "line 2: expected the time of day"},
        {"kessomar2-replay format 1 program 0.1.0\nsettings none\n", "line 2: expected the time of day"},
        {"kessomar2-replay format 1 program 0.1.0\ntime 15:00:00\nsettings \"abc\n", "line 3: the settings are not"},
        {"kessomar2-replay format 1 program 0.1.0\ntime 15:00:00\nsettings \"\\q\"\n", "line 3: the settings are not"},
        {"kessomar2-replay format 1 program 0.1.0\ntime 15:00:00\nsettings none\ntitle abc\n",
         "line 4: expected the title picture's digest"},
        {"kessomar2-replay format 1 program 0.1.0\ntime 15:0", "line 2: the line has no end: the file is cut short"},
        {keys + "1 Esc\n", "line 6: poll 1 does not come after poll 1"},
        {keys + "0 Esc\n", "line 6: expected a key line"},
        {keys + "-3 Esc\n", "line 6: expected a key line"},
        {keys + "x Esc\n", "line 6: expected a key line"},
        {keys + "9\n", "line 6: poll 9 has no key"},
        {keys + "9 Enterr\n", "line 6: unknown key Enterr"},
        {keys + "9 wait:1\n", "line 6: unknown key wait:1"},
        {keys + "9 'ab'\n", "line 6: one key to a line"},
        {keys + "9 a b\n", "line 6: one key to a line"},
        {keys + "end 5\n", "line 6: the end line should read"},
        {keys + "end 5 1.5 finished\n", "line 6: the end line should read"},
        {keys + "end 5 inf stopped\n", "line 6: the end line should read"},
        {header + "7 Enter\nend 5 1.5 ended\n", "line 6: the run ends at poll 5, before its last key"},
        {keys + "end 5 1.5 ended\n9 Esc\n", "line 7: nothing but comments may follow the end line"},
    };
    for (const Case& c : cases) {
        ReplayParse p = parseReplay(c.text);
        EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << "got: " << p.error << "\nfor:\n" << c.text;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
        EXPECT_TRUE(p.replay.keys.empty());
    }
}

// Inputs that once crashed the reader, hung the player or took any amount of memory:
// each is read, or refused in one line naming the line.
TEST(ReplayFile, OddInputsReadOrAreRefusedInOneLine)
{
    struct Case {
        std::string text;
        const char* error;   // the start of the message; "" when the replay reads
    };
    const std::string bigSettings(largestReplaySettings, '\xff');
    const std::string settingsHead = "kessomar2-replay format 1 program 0.1.0\ntime 15:00:00\nsettings ";
    const Case cases[] = {
        // A stray \v, \f or \r is a blank, in a line of its own or between words.
        {"\v\n", "line 2: no replay in the file"},
        {"\f\n", "line 2: no replay in the file"},
        {"\r\n", "line 2: no replay in the file"},
        {"\v\f\r\n" + header + "\r\n\v\n1\vEnter\f\r\n", ""},
        {header + " \r \n", ""},
        // A week of play at most: keys and the end beyond it would play for years.
        {header + "999999999999999 Esc\n", "line 5: poll 999999999999999 is beyond a week of play"},
        {header + "54981819 Esc\n", "line 5: poll 54981819 is beyond a week of play"},
        {header + "54981818 Esc\nend 54981818 604800 stopped\n", ""},
        {header + "end 999999999999999 1 ended\n", "line 5: the run ends at poll 999999999999999 after 1 seconds, beyond"},
        {header + "end 5 1e300 stopped\n", "line 5: the run ends at poll 5 after 1e300 seconds, beyond a week"},
        {header + "end 5 604800.5 stopped\n", "line 5: the run ends at poll 5 after 604800.5 seconds"},
        // The settings at most 64 KiB, a line at most that escaped, comments too.
        {settingsHead + quoteBytes(bigSettings) + "\ntitle none\n", ""},
        {settingsHead + quoteBytes(bigSettings + "x") + "\ntitle none\n", "line 3: the settings are longer than 64 KiB"},
        {header + "# " + std::string(longestReplayLine, '#') + "\n", "line 5: the line is longer than"},
        // A word echoed in a refusal is cut and its control characters escaped.
        {header + "9 \x1b[31m" + std::string(200000, 'k') + "\n", "line 5: unknown key \\x1B[31mkkk"},
        {header + "x\x07" + std::string(200000, 'p') + " Esc\n", "line 5: expected a key line (POLL KEY) or the end line, found x\\x07ppp"},
        {header + "9 '" + std::string(200000, 'q') + "'\n", "line 5: one key to a line, not 'qqq"},
    };
    for (const Case& c : cases) {
        ReplayParse p = parseReplay(c.text);
        EXPECT_EQ(p.error.rfind(c.error, 0), 0u) << "got: " << p.error << "\nfor: " << c.text.substr(0, 200);
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
        EXPECT_LT(p.error.size(), 200u) << p.error.substr(0, 200);
        for (char ch : p.error)
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << p.error.substr(0, 200);
        if (*c.error == '\0') {
            EXPECT_EQ(p.error, "");
        }
        // The file reads as the text does.
        TempDir dir;
        dir.write("r.kess2", c.text);
        ReplayParse loaded = loadReplay(dir.file("r.kess2"));
        EXPECT_EQ(loaded.error, p.error.empty() ? "" : dir.file("r.kess2") + " " + p.error);
        EXPECT_EQ(formatReplay(loaded.replay), formatReplay(p.replay));
    }
}

// A recording cut short mid-line (a full disk, a crash) plays to its last whole line,
// with a word that the line is left out; a folder or a missing file is one line.
TEST(ReplayFile, ACutRecordingPlaysAndAFolderIsRefused)
{
    TempDir dir;
    dir.write("cut.kess2", header + "1 Enter\n93 V\n94 Es");
    for (ReplayParse p : {parseReplay(header + "1 Enter\n93 V\n94 Es"), loadReplay(dir.file("cut.kess2"))}) {
        ASSERT_EQ(p.error, "");
        ASSERT_EQ(p.replay.keys.size(), 2u);
        EXPECT_EQ(p.replay.keys[1].poll, 93);
        EXPECT_FALSE(p.replay.end);
        EXPECT_EQ(p.replay.cutLine, 7);
        const std::vector<std::string> notes = replayDifferences(p.replay);
        ASSERT_FALSE(notes.empty());
        EXPECT_NE(notes.back().find("line 7 has no end"), std::string::npos) << notes.back();
    }
    // A blank or comment cut short loses nothing and says nothing.
    EXPECT_EQ(parseReplay(header + "1 Enter\n# a comm").replay.cutLine, 0);
    EXPECT_EQ(parseReplay(header + "1 Enter\n  ").replay.cutLine, 0);

    EXPECT_EQ(loadReplay(dir.path).error, "cannot read " + dir.path + ": it is a folder, not a replay file");
#ifndef _WIN32
    // A file that never ends a line (a device) is refused at its first, without reading on.
    EXPECT_EQ(loadReplay("/dev/zero").error.rfind("/dev/zero line 1: the line is longer than", 0), 0u);
#endif
    EXPECT_EQ(loadReplay(dir.file("none.kess2")).error,
              "cannot read " + dir.file("none.kess2") + ": No such file or directory");
    // A path or a version from outside is shown escaped and cut, as any echoed value
    // (Windows allows no control character in a file's name).
#ifndef _WIN32
    dir.write("a\nb.kess2", "not a replay\n");
    EXPECT_EQ(loadReplay(dir.file("a\nb.kess2")).error,
              dir.path + "/a\\nb.kess2 line 1: not a Kessomar II replay (the first line should begin with kessomar2-replay)");
#endif
    Replay other = parseReplay(header).replay;
    other.programVersion = "9\x1b[2J" + std::string(100000, '9');
    const std::vector<std::string> notes = replayDifferences(other);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].rfind("the replay was recorded by version 9\\x1B[2J999", 0), 0u) << notes[0].substr(0, 200);
    EXPECT_LT(notes[0].size(), 200u);
}

#ifndef _WIN32   // a full disk and scarce memory as POSIX limits make them
namespace {

// Files in this process may grow to at most `bytes` while it lives, as on a full disk.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = kept;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &kept);
        std::signal(SIGXFSZ, SIG_DFL);
    }
    rlimit kept{};
};

}  // namespace

TEST(ReplayFile, AFullDiskSaysOneThingAndLeavesNoEmptyFile)
{
    resetPlatform();
    TempDir dir;
    std::string error;
    const std::string path = dir.file("r.kess2");
    const size_t headerSize = replayHeaderLines({3600, std::nullopt, ""}).size();
    {
        // Not even the header fits: no recording, no file, and nothing more to say.
        FileSizeLimit full(headerSize / 2);
        EXPECT_FALSE(startRecording(path, {3600, std::nullopt, ""}, error));
        EXPECT_EQ(error.rfind("cannot write " + path, 0), 0u) << error;
        EXPECT_FALSE(std::filesystem::exists(path));
        replayPoll("a");
        std::string more;
        EXPECT_TRUE(finishRecording(1, true, more));
        EXPECT_EQ(more, "");
    }
    {
        // The disk fills during the run: what was written plays, to its last whole key.
        FileSizeLimit full(headerSize + 22);   // five key lines and a part of the sixth
        ASSERT_TRUE(startRecording(path, {3600, std::nullopt, ""}, error)) << error;
        for (int i = 0; i < 10; ++i)
            replayPoll("a");
        EXPECT_FALSE(finishRecording(1, true, error));
    }
    ReplayParse p = loadReplay(path);
    ASSERT_EQ(p.error, "");
    EXPECT_GT(p.replay.keys.size(), 0u);
    EXPECT_LT(p.replay.keys.size(), 10u);
    EXPECT_GT(p.replay.cutLine, 0);
    resetPlatform();
}

// A game longer than a replay may hold (a window left open for more than a week) is
// recorded for its first week: the file ends there, stopped, and plays.
TEST(ReplayFile, ARecordingEndsAtAWeekOfPlayAndPlays)
{
    // Every poll moves the clock a slice, so the clock passes a week before the polls do.
    resetPlatform();
    TempDir dir;
    std::string error;
    const std::string path = dir.file("week.kess2");
    ASSERT_TRUE(startRecording(path, {3600, std::nullopt, ""}, error)) << error;
    replayPoll("a", 1);
    replayPoll("b", longestReplaySeconds);
    replayPoll("c", longestReplaySeconds + 0.011);
    replayPoll("d", longestReplaySeconds + 0.022);
    EXPECT_TRUE(finishRecording(longestReplaySeconds + 50, true, error)) << error;
    {
        // An end line there that does not fit (a full disk) is said when the run ends.
        const size_t keysSize = replayHeaderLines({3600, std::nullopt, ""}).size() + 8;   // "1 a\n2 b\n"
        FileSizeLimit full(keysSize + 4);
        const std::string cut = dir.file("cut.kess2");
        ASSERT_TRUE(startRecording(cut, {3600, std::nullopt, ""}, error)) << error;
        replayPoll("a", 1);
        replayPoll("b", longestReplaySeconds);
        replayPoll("c", longestReplaySeconds + 0.011);
        EXPECT_FALSE(finishRecording(longestReplaySeconds + 50, true, error));
        EXPECT_EQ(error, "the recording could not be written in full");
    }
    ReplayParse p = loadReplay(path);
    ASSERT_EQ(p.error, "");
    ASSERT_EQ(p.replay.keys.size(), 2u);
    EXPECT_EQ(p.replay.keys[1].key, "b");
    ASSERT_TRUE(p.replay.end);
    EXPECT_EQ(p.replay.end->polls, 2);
    EXPECT_EQ(p.replay.end->time, longestReplaySeconds);
    EXPECT_FALSE(p.replay.end->gameEnded);
    resetPlatform();
}

// Memory that runs out while a long replay is read is one line, not an abort.
TEST(ReplayFile, MemoryRunningOutIsOneLine)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves the address space a limit would cut";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves the address space a limit would cut";
#endif
#endif
    TempDir dir;
    std::string text = header;
    for (int poll = 1; poll <= 3000000; ++poll)
        text += std::to_string(poll) + " a\n";
    dir.write("long.kess2", text);
    text.clear();
    text.shrink_to_fit();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The keys of this replay take some 120 MB; the child may have 60 MB more than now.
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
        rlimit limit{now + (60u << 20), now + (60u << 20)};
        setrlimit(RLIMIT_AS, &limit);
        const ReplayParse p = loadReplay(dir.file("long.kess2"));
        const bool oneLine = p.outOfMemory && p.error == "not enough memory to read " + dir.file("long.kess2");
        _exit(oneLine ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
#endif

namespace {

struct RunOutputs {
    int exitStatus;
    std::vector<uint8_t> screen;
    std::string state;
    std::vector<ToneRecord> tones;
    std::string settings;   // the settings file at the end, "" when there is none
};

RunOutputs outputs(const HeadlessResult& result, const TempDir& dir)
{
    std::string settingsPath;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        if (entry.path().filename() != "replay.kess2")
            settingsPath = entry.path().filename().string();
    return {result.exitStatus, screenPixels(), stateJson(result.virtualTime), result.tones,
            settingsPath.empty() ? "" : dir.read(settingsPath)};
}

void expectSame(const RunOutputs& played, const RunOutputs& recorded)
{
    EXPECT_EQ(played.exitStatus, recorded.exitStatus);
    EXPECT_TRUE(played.screen == recorded.screen);
    EXPECT_EQ(played.state, recorded.state);
    ASSERT_EQ(played.tones.size(), recorded.tones.size());
    for (size_t i = 0; i < played.tones.size(); ++i) {
        EXPECT_EQ(played.tones[i].start, recorded.tones[i].start) << i;
        EXPECT_EQ(played.tones[i].frequency, recorded.tones[i].frequency) << i;
    }
    EXPECT_EQ(played.settings, recorded.settings);
}

}  // namespace

class Replaying : public GameTest {
protected:
    // Records a scripted run in one folder and plays the replay in a fresh one.
    void recordAndPlay(const std::string& keys, const std::string& settings = "")
    {
        TempDir recordDir, playDir;
        if (!settings.empty())
            recordDir.write("kessmar2.dat", settings);
        HeadlessOptions options;
        options.dir = recordDir.path;
        options.dataDir = KESS_DATA_DIR;
        options.timeOfDay = 8 * 3600 + 17 * 60 + 4.56;
        options.keys = keys;
        options.recordFile = recordDir.file("replay.kess2");
        HeadlessResult recorded = runHeadless(options);
        ASSERT_EQ(recorded.error, "");
        const RunOutputs expected = outputs(recorded, recordDir);

        ReplayParse replay = loadReplay(options.recordFile);
        ASSERT_EQ(replay.error, "");
        EXPECT_EQ(replay.replay.start.settings.value_or(""), settings);
        HeadlessOptions play;
        play.dir = playDir.path;
        play.dataDir = KESS_DATA_DIR;
        play.replay = replay.replay;
        HeadlessResult played = runHeadless(play);
        EXPECT_EQ(played.error, "");
        EXPECT_TRUE(played.warnings.empty()) << played.warnings[0];
        expectSame(outputs(played, playDir), expected);
    }
};

TEST_F(Replaying, AGameWithEditsShotsANewRoundAndTheExitPlaysTheSame)
{
    recordAndPlay("Enter wait:1 A 4 5 Enter V 2 0 Enter Space wait:2 A - 3 0 Enter V 3 5 Enter Space wait:3 "
                  "F4 F3 F1 wait:0.5 x F2 wait:0.5 Esc N Esc Y");
}

TEST_F(Replaying, ACalibrationRewritesTheSettingsFileItBeganWith)
{
    // The old file in another case; the calibration replaces it and the game then flies
    // with what it measured, stopped by the idle time in the middle of a flight.
    recordAndPlay("F10 wait:8 x Enter V 2 0 Enter Space", " 50 \r\n 3 \r\n 3 \r\n 1 \r\n");
}

TEST_F(Replaying, AGameThatLoadsASettingsFile)
{
    recordAndPlay("Enter wait:1 V 4 0 Enter Space wait:4", " 14.5 \r\n 5000 \r\n 4 \r\n-1.5 \r\n");
}

TEST_F(Replaying, NeverOverwritesAPlayersSettingsFile)
{
    TempDir dir;
    const std::string players = " 9.5 \r\n 5495 \r\n 7 \r\n 0 \r\n";
    dir.write("KessMar2.dat", players);
    Replay replay = parseReplay(header + "1 F10\n").replay;
    HeadlessOptions options;
    options.dir = dir.path;
    options.dataDir = KESS_DATA_DIR;
    options.replay = replay;
    HeadlessResult result = runHeadless(options);
    EXPECT_EQ(result.exitStatus, ExitUsage);
    EXPECT_NE(result.error.find("holds other settings"), std::string::npos) << result.error;
    EXPECT_EQ(dir.read("KessMar2.dat"), players);
    EXPECT_EQ(result.polls, 0);

    // A replay that began without a file does not play over one either.
    options.replay = parseReplay("kessomar2-replay format 1 program 0.1.0\ntime 15:00:00\nsettings none\ntitle none\n").replay;
    EXPECT_EQ(runHeadless(options).exitStatus, ExitUsage);
    // The same bytes are no conflict.
    options.replay->start.settings = players;
    options.idle = 0.1;
    EXPECT_EQ(runHeadless(options).exitStatus, ExitStopped);
}

TEST_F(Replaying, AnotherTitlePictureOrVersionIsReportedAndPlaysOn)
{
    Replay replay = parseReplay(header + "1 F1\n").replay;
    replay.programVersion = "0.0.1";
    replay.start.titleSha256 = std::string(64, 'a');
    replay.start.settings.reset();
    TempDir dir;
    HeadlessOptions options;
    options.dir = dir.path;
    options.dataDir = KESS_DATA_DIR;
    options.replay = replay;
    HeadlessResult result = runHeadless(options);
    EXPECT_EQ(result.exitStatus, ExitStopped);
    ASSERT_EQ(result.warnings.size(), 2u);
    EXPECT_NE(result.warnings[0].find("version 0.0.1"), std::string::npos);
    EXPECT_NE(result.warnings[1].find("another title picture"), std::string::npos);
    EXPECT_EQ(textAt(1, 22, 29), "Kessomar II, Help/Information");
}

TEST_F(Replaying, TheRecordingIsOnDiskAtEveryKeyAndPlaybackGivesWayToTheHost)
{
    TempDir dir;
    const std::string path = dir.file("r.kess2");
    std::string error;
    ASSERT_TRUE(startRecording(path, {3600, std::nullopt, ""}, error)) << error;
    EXPECT_EQ(replayPoll(""), "");
    EXPECT_EQ(replayPoll("a"), "a");
    // Before the run ends, as a crash would leave it: the keys so far, readable.
    ReplayParse soFar = loadReplay(path);
    ASSERT_EQ(soFar.error, "");
    ASSERT_EQ(soFar.replay.keys.size(), 1u);
    EXPECT_EQ(soFar.replay.keys[0].poll, 2);
    EXPECT_FALSE(soFar.replay.end);

    // A replay hands out its keys at their polls and drops the host's meanwhile; once it
    // is used up, the host's keys come through (and are recorded) again.
    Replay replay = parseReplay(header + "4 Esc\n").replay;
    startPlayback(replay);
    EXPECT_EQ(replayPoll("x"), "");
    EXPECT_TRUE(replayPlaying());
    EXPECT_EQ(replayPoll("y"), "\x1b");
    EXPECT_FALSE(replayPlaying());
    EXPECT_EQ(replayPoll("z"), "z");
    ASSERT_TRUE(finishRecording(9.5, true, error));
    ReplayParse all = loadReplay(path);
    ASSERT_EQ(all.error, "");
    ASSERT_EQ(all.replay.keys.size(), 3u);
    EXPECT_EQ(all.replay.keys[1].poll, 4);
    EXPECT_EQ(all.replay.keys[2].key, "z");
    ASSERT_TRUE(all.replay.end);
    EXPECT_EQ(all.replay.end->polls, 5);
    EXPECT_EQ(all.replay.end->time, 9.5);
    EXPECT_TRUE(all.replay.end->gameEnded);
}

TEST(ReplayProgram, RecordsPlaysAndRefusesBadFiles)
{
    TempDir dir;
    const std::string replay = dir.file("game.kess2");
    ASSERT_EQ(runHeadlessProgram("--dir " + dir.path + " --record " + replay + " --keys 'Enter wait:1 F2 wait:1' --shot " +
                         dir.file("a.png")),
              2);
    ASSERT_EQ(runHeadlessProgram("--replay " + replay + " --shot " + dir.file("b.png")), 2);
    EXPECT_EQ(dir.read("a.png"), dir.read("b.png"));
    // Played in a folder of its own: nothing lands in the current one.
    EXPECT_FALSE(std::filesystem::exists("KESSMAR2.DAT"));

    std::string errors;
    dir.write("bad.kess2", header + "1 Enter\n2 Nope\n");
    EXPECT_EQ(runHeadlessProgram("--replay " + dir.file("bad.kess2") + " --shot " + dir.file("c.png"), &errors), 64);
    EXPECT_EQ(errors, "kessomar2-headless: " + dir.file("bad.kess2") + " line 6: unknown key Nope\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("c.png")));
    for (const std::string& bad : {std::string("--replay /no/such.kess2"), "--replay " + replay + " --keys Enter",
                                   "--replay " + replay + " --time 12:00:00", std::string("--from 3"),
                                   std::string("--apng x.png --from 5 --to 2"), std::string("--apng x.png --to -1")})
        EXPECT_EQ(runHeadlessProgram(bad), 64) << bad;
}

// A settings file up to the limit is recorded whole and its replay plays in the same
// folder; one over it is said when the recording would begin, never recorded cut short.
TEST(ReplayProgram, ASettingsFileOverTheLimitIsSaidWhenRecording)
{
    const std::string lines = " 50 \r\n 3 \r\n 3 \r\n 1 \r\n";
    for (size_t size : {largestReplaySettings, largestReplaySettings + 1}) {
        SCOPED_TRACE(size);
        TempDir dir;
        dir.write("KESSMAR2.DAT", lines + std::string(size - lines.size(), ' '));
        const std::string replay = dir.file("game.kess2");
        std::string errors;
        const int status = runHeadlessProgram("--dir " + dir.path + " --record " + replay + " --keys 'Enter wait:1'", &errors);
        if (size > largestReplaySettings) {
            EXPECT_EQ(status, 64);
            EXPECT_NE(errors.find("the settings file is longer than 64 KiB"), std::string::npos) << errors;
            EXPECT_FALSE(std::filesystem::exists(replay));
        } else {
            EXPECT_EQ(status, 2) << errors;
            EXPECT_EQ(runHeadlessProgram("--replay " + replay + " --dir " + dir.path, &errors), 2) << errors;
        }
    }
}
