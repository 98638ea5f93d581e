// A whole game on the headless host: fresh state, the script, and the files written
// when the run ends.
#include "hosts/headless/headless_run.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "hosts/headless/png_file.h"
#include "platform/files.h"
#include "platform/program.h"
#include "platform/vga_adapter.h"
#include "playfield/game_state.h"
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

    HeadlessHost headless(options.timeOfDay);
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

    resetPlatform();
    resetGameState();
    setHost(&headless);
    setGameDirectory(options.dir);
    setDataDirectory(options.dataDir);
    try {
        startUp();
    } catch (const ProgramEnd& end) {
        result.exitStatus = end.status == 0 ? ExitEnded : ExitFatal;
    } catch (const RunStopped&) {
        result.exitStatus = ExitStopped;
    }
    closeFile();

    if (!options.shotFile.empty())
        headless.onShot(options.shotFile);
    if (!options.stateFile.empty())
        headless.onState(options.stateFile);
    if (!options.tonesFile.empty() && !writeTonesCsv(options.tonesFile, headless.tones))
        note("cannot write " + options.tonesFile);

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
