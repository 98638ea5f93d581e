// The recorder and the player behind pollKey: the one recording and the one replay of
// the running program.
#include "platform/replay.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/platform_state.h"

namespace {

std::FILE* recording = nullptr;
bool recordingFailed = false;   // a write failed: nothing more is written
bool endLineLost = false;       // the end line at a week of play failed, for finishRecording
Replay playing;
bool isPlaying = false;
size_t nextReplayKey = 0;
int64_t polls = 0;
// A recording that begins when a player takes over from the replay.
std::function<std::string()> takeOverFile;
ReplayStart takeOverStart;
std::string takeOverError;      // why that recording could not begin

// Once a write has failed (a full disk) nothing more goes out, so that the file ends
// with what was whole and a later line never follows a broken one.
void writeRecording(const std::string& text)
{
    if (!recording || recordingFailed)
        return;
    if (std::fputs(text.c_str(), recording) < 0 || std::fflush(recording) != 0)
        recordingFailed = true;
}

void closeRecording()
{
    if (recording)
        std::fclose(recording);
    recording = nullptr;
    recordingFailed = false;
}

}  // namespace

void resetReplayState()
{
    closeRecording();
    endLineLost = false;
    playing = Replay{};
    isPlaying = false;
    nextReplayKey = 0;
    polls = 0;
    takeOverFile = nullptr;
    takeOverError.clear();
}

void recordWhenPlayerTakesOver(std::function<std::string()> newFile, const ReplayStart& start)
{
    takeOverFile = std::move(newFile);
    takeOverStart = start;
    takeOverError.clear();
}

bool startRecording(const std::string& path, const ReplayStart& start, std::string& error)
{
    closeRecording();
    if (start.settings && start.settings->size() > largestReplaySettings) {
        error = "cannot record " + path + ": the settings file is longer than " +
                std::to_string(largestReplaySettings / 1024) + " KiB, more than a replay holds";
        return false;
    }
    recording = std::fopen(path.c_str(), "wb");
    if (!recording) {
        error = "cannot write " + path;
        return false;
    }
    writeRecording(replayHeaderLines(start));
    if (!recordingFailed)
        return true;
    // Not even the header went out: no recording, and no empty file left behind (a
    // device such as /dev/full is no file of ours to remove).
    const int why = errno;
    struct stat st;
    const bool regular = fstat(fileno(recording), &st) == 0 && S_ISREG(st.st_mode);
    closeRecording();
    if (regular)
        std::remove(path.c_str());
    error = "cannot write " + path + ": " + std::strerror(why);
    return false;
}

bool finishRecording(double clockSeconds, bool gameEnded, std::string& error)
{
    takeOverFile = nullptr;
    if (!takeOverError.empty()) {
        error = takeOverError;
        takeOverError.clear();
        return false;
    }
    if (endLineLost) {
        endLineLost = false;
        error = "the recording could not be written in full";
        return false;
    }
    if (!recording)
        return true;
    writeRecording(replayEndLine({polls, clockSeconds, gameEnded}));
    const bool good = !recordingFailed && std::fclose(recording) == 0;
    if (recordingFailed)
        std::fclose(recording);
    recording = nullptr;
    recordingFailed = false;
    if (!good)
        error = "the recording could not be written in full";
    return good;
}

void noteInRecording(const std::string& text)
{
    writeRecording("# " + text + "\n");
}

void startPlayback(const Replay& replay)
{
    playing = replay;
    nextReplayKey = 0;
    isPlaying = true;
}

bool replayPlaying()
{
    return isPlaying;
}

int64_t replayPolls()
{
    return polls;
}

namespace {

// The player's first key after the replay: the recording begins with the replay's run.
void beginTakeOverRecording()
{
    const std::string path = takeOverFile();
    takeOverFile = nullptr;
    if (path.empty() || !startRecording(path, takeOverStart, takeOverError))
        return;
    for (const ReplayKey& key : playing.keys)
        writeRecording(replayKeyLine(key));
}

}  // namespace

std::string replayPoll(const std::string& hostKey, double clockSeconds)
{
    ++polls;
    std::string key = hostKey;
    if (isPlaying) {
        key.clear();
        if (nextReplayKey < playing.keys.size() && playing.keys[nextReplayKey].poll == polls)
            key = playing.keys[nextReplayKey++].key;
        if (nextReplayKey == playing.keys.size() && (!playing.end || polls >= playing.end->polls))
            isPlaying = false;
    } else if (!key.empty() && takeOverFile) {
        beginTakeOverRecording();
    }
    if (recording && (polls > mostReplayPolls || clockSeconds > longestReplaySeconds)) {
        // The recording has all a replay may hold: it ends here, as a run stopped.
        writeRecording(replayEndLine({std::min(polls - 1, mostReplayPolls),
                                      std::min(clockSeconds, longestReplaySeconds), false}));
        endLineLost = recordingFailed;
        closeRecording();
    } else if (!key.empty()) {
        writeRecording(replayKeyLine({polls, key}));
    }
    return key;
}
