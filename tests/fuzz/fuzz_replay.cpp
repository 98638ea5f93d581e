// Fuzzes the replay reader with any text: a refusal is one short line naming the line; a
// replay that reads, written back and read again, is the same replay; the file reader
// and the text reader agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/replay_format.h"
#include "tests/fuzz/scratch_folder.h"

namespace {

// The text as a file, for the file reader.
std::string file()
{
    return scratchFolder() + "/replay.kess2";
}

bool sameKeys(const Replay& a, const Replay& b)
{
    if (a.keys.size() != b.keys.size())
        return false;
    for (size_t i = 0; i < a.keys.size(); ++i)
        if (a.keys[i].poll != b.keys[i].poll || a.keys[i].key != b.keys[i].key)
            return false;
    return true;
}

// The same game: the writer puts this program's version in the header, so that field
// is not compared.
bool sameReplay(const Replay& a, const Replay& b)
{
    const bool sameEnd = a.end.has_value() == b.end.has_value() &&
                         (!a.end || (a.end->polls == b.end->polls && a.end->time == b.end->time &&
                                     a.end->gameEnded == b.end->gameEnded));
    return a.formatVersion == b.formatVersion && a.start.timeOfDay == b.start.timeOfDay &&
           a.start.settings == b.start.settings && a.start.titleSha256 == b.start.titleSha256 &&
           sameKeys(a, b) && sameEnd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ReplayParse parsed = parseReplay(text);

    std::FILE* out = std::fopen(file().c_str(), "wb");
    if (!out)
        std::abort();
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    const ReplayParse loaded = loadReplay(file());

    if (!parsed.error.empty()) {
        if (parsed.error.rfind("line ", 0) != 0 || parsed.error.size() > 400)
            std::abort();
        for (char c : parsed.error)   // what it echoes is cut and escaped
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                std::abort();
        if (loaded.error != file() + " " + parsed.error)
            std::abort();
        return 0;
    }
    if (!loaded.error.empty() || !sameReplay(parsed.replay, loaded.replay) ||
        parsed.replay.cutLine != loaded.replay.cutLine)
        std::abort();

    const std::string written = formatReplay(parsed.replay);
    const ReplayParse again = parseReplay(written);
    if (!again.error.empty() || !sameReplay(parsed.replay, again.replay) || again.replay.cutLine != 0 ||
        formatReplay(again.replay) != written)
        std::abort();
    return 0;
}
