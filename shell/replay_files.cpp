// The settings file and title picture of a replay: read from the game's folder when a
// recording starts, compared or written back before one plays.
#include "shell/replay_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/shown_text.h"
#include "shell/settings.h"
#include "shell/title_picture.h"

namespace {

std::string readAtMost(const std::string& path, size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes(limit, '\0');
    in.read(bytes.data(), std::streamsize(limit));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

std::string titleDigestHere()
{
    const std::string path = findDataFile(titlePictureName).path;
    return path.empty() ? "" : sha256Hex(titlePictureHere());
}

// The settings file the game would read in folder, "" when there is none (a folder of
// that name reads as none too).
std::string settingsPath(const std::string& folder)
{
    const std::string path = findFileIgnoringCase(folder, settingsFileName);
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec) ? path : "";
}

}  // namespace

std::string titlePictureHere()
{
    const std::string path = findDataFile(titlePictureName).path;
    // A picture beyond the limit is refused by the game, so its first bytes tell enough.
    return path.empty() ? "" : readAtMost(path, largestTitlePicture + 1);
}

ReplayStart replayStartHere(double timeOfDay)
{
    ReplayStart start;
    start.timeOfDay = timeOfDay;
    const std::string settings = settingsPath(gameFolder());
    // One byte more than a replay holds: a longer file is refused whole, never cut short.
    if (!settings.empty())
        start.settings = readAtMost(settings, largestReplaySettings + 1);
    start.titleSha256 = titleDigestHere();
    return start;
}

bool replaySettingsFit(const std::string& folder, const ReplayStart& start, std::string& error, bool hostsGame)
{
    const std::string existing = findFileIgnoringCase(folder, settingsFileName);
    if (!existing.empty() && existing != settingsPath(folder)) {
        error = quotedValue(existing, 200) + " is in the way of the settings file; it is left as it is";
        return false;
    }
    if (!existing.empty() && !(start.settings && readAtMost(existing, largestReplaySettings + 1) == *start.settings)) {
        error = quotedValue(existing, 200) +
                (hostsGame ? " holds other settings than the host's game began with; it is left as it is"
                             " (join or watch with a --dir that has no settings file)"
                           : " holds other settings than the replay began with; it is left as it is"
                             " (play the replay in a folder without a settings file)");
        return false;
    }
    return true;
}

SettingsPlacement placeReplaySettings(const ReplayStart& start, std::string& error)
{
    if (!replaySettingsFit(gameFolder(), start, error))
        return SettingsPlacement::InTheWay;
    if (!start.settings || !settingsPath(gameFolder()).empty())
        return SettingsPlacement::Placed;
    // Written as the game saves it: whole or not at all.
    if (!openFile(settingsFileName, true) || !writeBytes(*start.settings) || !closeFile()) {
        const FileFailure& failure = lastFileFailure();
        dropOpenFile();
        error = "cannot write " + quotedValue(failure.standsFor.empty() ? failure.file : failure.standsFor, 200) + ": " +
                failure.reason;
        return SettingsPlacement::NotWritten;
    }
    return SettingsPlacement::Placed;
}

std::vector<std::string> replayDifferences(const Replay& replay)
{
    std::vector<std::string> lines;
    if (replay.programVersion != programVersion())
        lines.push_back("the replay was recorded by version " + shownText(replay.programVersion) + ", this is " +
                        programVersion() + "; playing on");
    if (replay.start.titleSha256 != titleDigestHere())
        lines.push_back("the replay was recorded with another title picture; playing on");
    if (replay.cutLine > 0)
        lines.push_back("the replay's line " + std::to_string(replay.cutLine) +
                        " has no end (the recording was cut short): it is left out, and the replay plays to the line before");
    return lines;
}
