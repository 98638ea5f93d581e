// A whole game on the headless host: fresh state, the script, and the files written
// when the run ends.
#include "hosts/headless/headless_run.h"

#include <cstdio>
#include <fstream>
#include <regex>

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

std::optional<double> parseTimeOfDay(const std::string& text)
{
    static const std::regex form(R"((\d{1,2}):(\d{2}):(\d{2}(\.\d+)?))");
    std::smatch m;
    if (!std::regex_match(text, m, form))
        return std::nullopt;
    int hours = std::stoi(m[1]), minutes = std::stoi(m[2]);
    double seconds = std::stod(m[3]);
    if (hours > 23 || minutes > 59 || seconds >= 60)
        return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + seconds;
}

HeadlessResult runHeadless(const HeadlessOptions& options)
{
    HeadlessResult result;
    KeyScriptParse script = parseKeyScript(options.keys);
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
    startOpponent(options.opponent, options.opponentLevel);
    try {
        startUp();
    } catch (const ProgramEnd& end) {
        result.exitStatus = end.status == 0 ? ExitEnded : ExitFatal;
    } catch (const RunStopped&) {
        result.exitStatus = ExitStopped;
    }
    closeFile();
    stopOpponent();

    if (!options.shotFile.empty())
        headless.onShot(options.shotFile);
    if (!options.stateFile.empty())
        headless.onState(options.stateFile);
    if (!options.tonesFile.empty() && !writeTonesCsv(options.tonesFile, headless.tones))
        note("cannot write " + options.tonesFile);

    result.textOutput = headless.textOutput;
    result.tones = headless.tones;
    result.virtualTime = headless.virtualTime;
    result.polls = headless.polls;
    setHost(nullptr);
    return result;
}
