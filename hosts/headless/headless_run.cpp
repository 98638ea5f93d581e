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

std::optional<double> parseTimeOfDay(const std::string& text)
{
    // H:MM:SS or HH:MM:SS, then a point and up to 20 digits of fraction.
    if (text.size() > 32)
        return std::nullopt;
    auto digits = [&](size_t from, size_t count) {
        if (from + count > text.size())
            return false;
        for (size_t i = from; i < from + count; ++i)
            if (!std::isdigit((unsigned char)text[i]))
                return false;
        return true;
    };
    const size_t h = text.find(':');
    if (h == std::string::npos || h < 1 || h > 2 || !digits(0, h) || !digits(h + 1, 2) ||
        text.size() < h + 6 || text[h + 3] != ':' || !digits(h + 4, 2))
        return std::nullopt;
    const size_t fraction = h + 6;
    if (fraction < text.size() &&
        (text[fraction] != '.' || !digits(fraction + 1, text.size() - fraction - 1) ||
         text.size() == fraction + 1))
        return std::nullopt;
    const int hours = std::stoi(text.substr(0, h));
    const int minutes = std::stoi(text.substr(h + 1, 2));
    const double seconds = std::strtod(text.c_str() + h + 4, nullptr);
    if (hours > 23 || minutes > 59 || seconds >= 60)
        return std::nullopt;
    return hours * 3600.0 + minutes * 60.0 + seconds;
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
