// Fuzzes replay playback: any replay that reads, within a few thousand polls, plays to
// its end in the headless host without a fault, in a folder of its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "hosts/headless/headless_run.h"
#include "tests/fuzz/scratch_folder.h"

namespace {

// A run of a fuzzed replay lasts at most this many polls, about 30 s of play.
constexpr int64_t pollCap = 3000;

// Each run starts in an empty folder: the replay's settings file is placed there.
void emptyFolder()
{
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratchFolder(), ec))
        std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ReplayParse parsed = parseReplay(std::string(reinterpret_cast<const char*>(data), size));
    if (!parsed.error.empty())
        return 0;
    const Replay& replay = parsed.replay;
    if ((!replay.keys.empty() && replay.keys.back().poll > pollCap) ||
        (replay.end && (replay.end->polls > pollCap || replay.end->time > pollCap * sliceSeconds)))
        return -1;   // not kept in the corpus

    emptyFolder();
    HeadlessOptions options;
    options.dir = scratchFolder();
    options.dataDir = KESS_DATA_DIR;
    options.idle = 0.5;
    options.replay = replay;
    const HeadlessResult result = runHeadless(options);
    if (result.exitStatus != ExitEnded && result.exitStatus != ExitFailed && result.exitStatus != ExitStopped &&
        result.exitStatus != ExitUsage)
        std::abort();
    return 0;
}
