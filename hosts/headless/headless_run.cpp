// A whole game on the headless host: fresh state, the script, and the files written
// when the run ends.
#include "hosts/headless/headless_run.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hosts/common/png_file.h"
#include "hosts/headless/apng_file.h"
#include "hosts/headless/state_dump.h"
#include "platform/files.h"
#include "platform/program.h"
#include "platform/vga_adapter.h"
#include "playfield/game_state.h"
#include "shell/replay_files.h"
#include "shell/start_up.h"

bool writeScreenPng(const std::string& path)
{
    std::vector<uint32_t> rgb(size_t(screenWidth) * screenHeight);
    vgaToRgb(rgb.data());
    return writePng(path, rgb.data(), screenWidth, screenHeight);
}

bool writeTonesCsv(const std::string& path, const std::vector<ToneRecord>& tones)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "start_s,frequency_hz,duration_s\n";
    for (const ToneRecord& t : tones) {
        char line[96];
        std::snprintf(line, sizeof line, "%.6f,%.6g,%.6f\n", t.start, t.frequency, t.duration);
        out << line;
    }
    return bool(out);
}

static bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

namespace {

// The key file's script, then the command line's.
KeyScriptParse readScripts(const HeadlessOptions& options)
{
    KeyScriptParse script;
    if (!options.keysFile.empty()) {
        std::error_code folder;
        std::ifstream in;
        if (!std::filesystem::is_directory(options.keysFile, folder))
            in.open(options.keysFile, std::ios::binary);
        std::string text;
        if (in)
            text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.is_open() || !in || in.bad()) {
            script.error = "cannot read " + options.keysFile;
            return script;
        }
        script = parseKeyScript(text, true);
        if (!script.error.empty()) {
            script.error = options.keysFile + ": " + script.error;
            return script;
        }
    }
    KeyScriptParse line = parseKeyScript(options.keys);
    if (!line.error.empty())
        return line;
    script.tokens.insert(script.tokens.end(), line.tokens.begin(), line.tokens.end());
    return script;
}

}  // namespace

HeadlessResult runHeadless(const HeadlessOptions& options)
{
    HeadlessResult result;
    KeyScriptParse script = readScripts(options);
    if (!script.error.empty()) {
        result.exitStatus = ExitUsage;
        result.error = script.error;
        return result;
    }

    const Replay* replay = options.replay ? &*options.replay : nullptr;
    HeadlessHost headless(replay ? replay->start.timeOfDay : options.timeOfDay);
    headless.displayAvailable = options.displayAvailable;
    headless.setIdle(options.idle);
    headless.setScript(script.tokens);
    auto note = [&](const std::string& what) {
        if (result.error.empty())
            result.error = what;
    };
    headless.onShot = [&](const std::string& file) {
        if (!writeScreenPng(file))
            note("cannot write " + file);
    };
    headless.onState = [&](const std::string& file) {
        if (!writeText(file, stateJson(headless.virtualTime)))
            note("cannot write " + file);
    };
    ApngRecorder apng(options.apngFrom, options.apngTo);
    if (!options.apngFile.empty())
        headless.onFrame = [&](double time, const uint32_t* rgb) { apng.frame(time, rgb); };

    resetPlatform();
    resetGameState();
    setHost(&headless);
    setGameDirectory(options.dir);
    setDataDirectory(options.dataDir);
    auto leave = [&](int status, const std::string& why) {
        result.exitStatus = status;
        result.error = why;
        resetPlatform();
        setHost(nullptr);
        return result;
    };
    if (replay) {
        std::string why;
        if (!placeReplaySettings(replay->start, why))
            return leave(ExitUsage, why);
        result.warnings = replayDifferences(*replay);
        headless.playReplay(*replay);
        startPlayback(*replay);
    }
    if (!options.recordFile.empty()) {
        std::string why;
        if (!startRecording(options.recordFile, replayStartHere(headless.timeOfDayAtStart()), why))
            return leave(ExitUsage, why);
    }
    // A replay holds the computer's keys like any others: it plays back without it.
    startOpponent(replay ? OpponentSides::None : options.opponent, options.opponentLevel);
    try {
        result.exitStatus = runProgram(headless, startUp) == 0 ? ExitEnded : ExitFatal;
    } catch (const RunStopped&) {
        result.exitStatus = ExitStopped;
    }
    closeFile();
    stopOpponent();

    std::string why;
    const bool gameEnded = result.exitStatus != ExitStopped;
    if (!finishRecording(headless.virtualTime, gameEnded, why))
        note(why);
    if (replay && replay->end && (replay->end->polls != replayPolls() || replay->end->gameEnded != gameEnded))
        result.warnings.push_back("the replay went another way: it " + std::string(gameEnded ? "ended" : "stopped") +
                                  " after poll " + std::to_string(replayPolls()) + ", its recording " +
                                  (replay->end->gameEnded ? "ended" : "stopped") + " after poll " +
                                  std::to_string(replay->end->polls));
    if (!options.shotFile.empty())
        headless.onShot(options.shotFile);
    if (!options.stateFile.empty())
        headless.onState(options.stateFile);
    if (!options.tonesFile.empty() && !writeTonesCsv(options.tonesFile, headless.tones))
        note("cannot write " + options.tonesFile);
    if (!options.apngFile.empty()) {
        std::vector<uint32_t> rgb(size_t(screenWidth) * screenHeight);
        vgaToRgb(rgb.data());
        if (!apng.finish(headless.virtualTime, rgb.data(), options.apngFile, why))
            note(why);
    }

    // A run whose pictures or dumps went nowhere has failed, however the game ended.
    if (!result.error.empty())
        result.exitStatus = ExitFatal;
    result.textOutput = headless.textOutput;
    result.tones = headless.tones;
    result.virtualTime = headless.virtualTime;
    result.polls = headless.polls;
    setHost(nullptr);
    return result;
}
