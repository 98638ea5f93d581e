// Fuzzes the settings loader with any file: whatever it holds, the loaded fields end up
// inside their ranges.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "playfield/game_state.h"
#include "shell/settings.h"

namespace {

std::string made;

void removeFolder()
{
    std::remove((made + "/KESSMAR2.DAT").c_str());
    rmdir(made.c_str());
}

// A folder of its own in memory where there is one (the loader opens a real file),
// removed when the fuzzer ends.
const std::string& folder()
{
    if (made.empty()) {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/kess-fuzz-XXXXXX" : "/tmp/kess-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        made = pattern;
        std::atexit(removeFolder);
    }
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setGameDirectory(folder());
    const std::string path = folder() + "/KESSMAR2.DAT";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    resetGameState();
    game.stepDivisorBase = 10;
    loadSettings();
    if (game.maxPlanets < 2 || game.maxPlanets > 7 || !(game.stepDivisorBase > 0) ||
        !(game.stepDivisorBase < 1000) || game.loopsPerTick < 1 || game.loopsPerTick > 1000000)
        std::abort();
    return 0;
}
