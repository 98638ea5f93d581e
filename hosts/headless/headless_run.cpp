// A whole game on the headless host: fresh state, the script, and the files written
// when the run ends.
#include "hosts/headless/headless_run.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "hosts/common/png_file.h"
#include "hosts/headless/apng_file.h"
#include "hosts/headless/state_dump.h"
#include "platform/files.h"
#include "platform/shown_text.h"
#include "platform/program.h"
#include "platform/vga_adapter.h"
#include "playfield/game_state.h"
#include "shell/replay_files.h"
#include "shell/start_up.h"

namespace {

// The file whole, or nothing new there and why, naming the file.
bool writeOutput(const std::string& path, const std::string& bytes, std::string& error)
{
    std::string reason;
    if (writeWholeFile(path, bytes, reason))
        return true;
    // `error` is written on failure only, so a caller may pass the same string to several writes.
    error = "cannot write " + quotedValue(path, 200) + ": " + reason;
    return false;
}

bool writeScreen(const std::string& path, std::string& error)
{
    // The picture is taken from the adapter at the moment of the call, which is why a shot: token
    // shows the screen as it stands at that poll.
    std::vector<uint32_t> rgb(size_t(screenWidth) * screenHeight);
    vgaToRgb(rgb.data());
    const std::string png = encodePng(rgb.data(), screenWidth, screenHeight, false);
    if (png.empty()) {
        error = "cannot write " + quotedValue(path, 200) + ": the picture cannot be compressed";
        return false;
    }
    return writeOutput(path, png, error);
}

bool writeTones(const std::string& path, const std::vector<ToneRecord>& tones, std::string& error)
{
    std::string csv = "start_s,frequency_hz,duration_s\n";
    for (const ToneRecord& t : tones) {
        char line[96];
        // Times are kept to the microsecond and the frequency to six significant digits: a 440 Hz
        // tone at 1.5 s lasting 0.25 s gives "1.500000,440,0.250000".
        std::snprintf(line, sizeof line, "%.6f,%.6g,%.6f\n", t.start, t.frequency, t.duration);
        csv += line;
    }
    return writeOutput(path, csv, error);
}

// The whole file, or why it cannot be read; at most `limit` bytes (a device such as
// /dev/zero would never end).
bool readWhole(const std::string& path, size_t limit, std::string& text, std::string& why)
{
    std::error_code ec;
    // Some systems let a directory be opened and fail only on reading, so it is named as the
    // reason up front. With `ec` the test does not throw; a missing path counts as no directory
    // and fails at the open below.
    if (std::filesystem::is_directory(path, ec)) {
        why = std::strerror(EISDIR);
        return false;
    }
    // Cleared so that an older failure is not reported as this one. Streams need not set errno,
    // hence EIO as the fallback below.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (in) {
        // One byte more than the limit is asked for, which tells a file of just the limit from a
        // longer one: at 4 MiB, 4194304 bytes pass and 4194305 do not.
        text.resize(limit + 1);
        in.read(text.data(), std::streamsize(limit + 1));
        text.resize(size_t(in.gcount()));
    }
    // Reaching the end early sets eof and fail but not bad, so a short file is no error.
    if (!in.is_open() || in.bad()) {
        why = std::strerror(errno ? errno : EIO);
        return false;
    }
    if (text.size() > limit) {
        why = "it is longer than " + std::to_string(limit >> 20) + " MiB";
        return false;
    }
    return true;
}

}  // namespace

bool writeScreenPng(const std::string& path)
{
    std::string unused;
    return writeScreen(path, unused);
}

bool writeTonesCsv(const std::string& path, const std::vector<ToneRecord>& tones)
{
    std::string unused;
    return writeTones(path, tones, unused);
}

KeyScriptParse readKeyScripts(const HeadlessOptions& options)
{
    // main reads the script before it connects to the network and stores it here; returning it
    // avoids reading the key file a second time.
    if (options.script)
        return {*options.script, ""};
    KeyScriptParse script;
    if (!options.keysFile.empty()) {
        std::string text, why;
        if (!readWhole(options.keysFile, largestKeysFile, text, why)) {
            script.error = "cannot read " + quotedValue(options.keysFile, 200) + ": " + why;
            return script;
        }
        script = parseKeyScript(text, true);
        if (!script.error.empty()) {
            script.error = "--keys-file " + quotedValue(options.keysFile, 200) + ": " + script.error;
            return script;
        }
    }
    // A mistake in --keys returns this parse alone, so the tokens already read from the file are
    // dropped with it.
    KeyScriptParse line = parseKeyScript(options.keys);
    if (!line.error.empty()) {
        line.error = "--keys: " + line.error;
        return line;
    }
    // A file with "a b" and --keys "c" play as a, b, c.
    script.tokens.insert(script.tokens.end(), line.tokens.begin(), line.tokens.end());
    return script;
}

HeadlessResult runHeadless(const HeadlessOptions& options)
{
    HeadlessResult result;
    KeyScriptParse script = readKeyScripts(options);
    // A bad script returns before the global state is reset or a host is set.
    if (!script.error.empty()) {
        result.exitStatus = ExitUsage;
        result.error = script.error;
        return result;
    }

    SessionPlan plan;
    plan.folder = options.dir;
    plan.folderNamed = options.dirNamed;
    plan.dataFolder = options.dataDir;
    plan.replay = options.replay;
    // An empty replay folder asks the session for a temporary folder of its own.
    plan.replayFolder = options.replayInTemporaryFolder ? "" : options.dir;
    plan.recordTo = options.recordFile;
    plan.keys = script.tokens;
    plan.timeOfDay = options.timeOfDay;
    plan.opponent = options.opponent;
    plan.level = options.opponentLevel;
    plan.net = options.net;

    // The session's own time of day, when it has one, goes before the option.
    HeadlessHost headless(sessionTimeOfDay(plan).value_or(options.timeOfDay));
    headless.displayAvailable = options.displayAvailable;
    headless.keepTones = options.keepTones;
    headless.setIdle(options.idle);
    // The first error is kept, since the result holds only one; later failures do not replace it.
    auto note = [&](const std::string& what) {
        if (result.error.empty())
            result.error = what;
    };
    // The host calls this from nextKey in the middle of the game, and it is called again below for
    // the final picture. A failed write is noted and the run goes on.
    headless.onShot = [&](const std::string& file) {
        std::string error;
        if (!writeScreen(file, error))
            note(error);
    };
    headless.onState = [&](const std::string& file) {
        std::string error;
        if (!writeOutput(file, stateJson(headless.virtualTime), error))
            note(error);
    };
    ApngRecorder apng(options.apngFrom, options.apngTo);
    if (!options.apngFile.empty()) {
        // Set only when an animation is wanted, because wantsFrames answers by whether onFrame is
        // set.
        headless.onFrame = [&](double time, const uint32_t* rgb, int x, int y, int w, int h) {
            apng.frame(time, rgb, x, y, w, h);
        };
        headless.pixelsFrom = options.apngFrom;   // the frames before are looked at only once
    }

    resetPlatform();
    resetGameState();
    // The platform now holds a pointer to a local object, so every return from here on must set
    // the host back to null first.
    setHost(&headless);
    const SessionResult session = runSession(headless, plan);
    // This status stands when the session did not run. After a run, an error noted anywhere turns
    // it into ExitFailed.
    result.exitStatus = session.status;
    if (!session.error.empty())
        note(session.error);
    result.warnings = headless.notes;
    // Nothing was played, so no output file is written and the platform is put back to its fresh
    // state.
    if (!session.ran) {
        resetPlatform();
        setHost(nullptr);
        return result;
    }

    const Replay* replay = options.replay ? &*options.replay : nullptr;
    const bool gameEnded = !headless.stopped;
    // A replay without a recorded end has nothing to compare. If the recording ended after poll
    // 120 and this run stopped after poll 118, both are named in a warning; the exit status does
    // not change.
    if (replay && replay->end && (replay->end->polls != replayPolls() || replay->end->gameEnded != gameEnded))
        result.warnings.push_back("the replay went another way: it " + std::string(gameEnded ? "ended" : "stopped") +
                                  " after poll " + std::to_string(replayPolls()) + ", its recording " +
                                  (replay->end->gameEnded ? "ended" : "stopped") + " after poll " +
                                  std::to_string(replay->end->polls));
    if (!options.shotFile.empty())
        headless.onShot(options.shotFile);
    if (!options.stateFile.empty())
        headless.onState(options.stateFile);
    std::string error;
    if (!options.tonesFile.empty() && !writeTones(options.tonesFile, headless.tones, error))
        note(error);
    if (!options.apngFile.empty()) {
        // Only what changed since the last frame is converted (the rest is never read).
        const VgaArea area = apng.endArea(vga.changed);
        std::unique_ptr<uint32_t[]> rgb(new uint32_t[size_t(screenWidth) * screenHeight]);
        vgaToRgb(rgb.get(), area);
        std::string why;
        // The area's left and right count columns of 8 pixels, while top and bottom are pixel
        // rows: left 3 and right 5 become x 24 and width 16.
        if (!apng.finish(headless.virtualTime, rgb.get(), options.apngFile, why, area.left * 8, area.top,
                         (area.right - area.left) * 8, area.bottom - area.top))
            note(why);
    }

    // A run whose pictures or dumps went nowhere has failed, however the game ended.
    if (!result.error.empty())
        result.exitStatus = ExitFailed;
    // The results are copied out because the host is destroyed on return.
    result.textOutput = headless.textOutput;
    result.tones = headless.tones;
    result.virtualTime = headless.virtualTime;
    result.polls = headless.polls;
    setHost(nullptr);
    return result;
}
