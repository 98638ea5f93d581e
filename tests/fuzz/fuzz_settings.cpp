// Fuzzes the settings loader with any file: whatever it holds, the loaded fields end up
// inside their ranges.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "playfield/game_state.h"
#include "shell/settings.h"
#include "tests/fuzz/scratch_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setGameFolder(scratchFolder());
    const std::string path = scratchFolder() + "/KESSMAR2.DAT";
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
