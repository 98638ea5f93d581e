// The settings file: the four values the calibration measured, one number per line in
// the screen number form, read back with their ranges enforced when a game starts.
#include "shell/settings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/files.h"
#include "platform/program.h"
#include "platform/screen.h"
#include "playfield/game_state.h"

namespace {

// The writer's name. The reader asks for "KessMar2.DAT", the same file in another case;
// both look it up under this spelling, so that of several case variants in one folder
// the load reads the very file the save writes.
const char* const settingsName = settingsFileName;

// A real from the file as a single; one too large for a single becomes an infinity,
// which then falls outside every range.
float toSingle(double value)
{
    if (std::fabs(value) > std::numeric_limits<float>::max())
        return value < 0 ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::infinity();
    return float(value);
}

// A number from the file as an integer field: rounded to nearest (halves to even), and
// held at the field's limits when it does not fit, so that an oversized value lands
// outside the range and is replaced like any other.
template <typename Integer>
Integer toInteger(double value)
{
    const double low = std::numeric_limits<Integer>::min();
    const double high = std::numeric_limits<Integer>::max();
    return Integer(std::clamp(std::nearbyint(value), low, high));
}

// Leaves graphics with a one-line report naming the file that failed; the old settings
// file stays as it was. A temporary file is explained on a line of its own.
[[noreturn]] void saveFailed()
{
    const FileFailure& failure = lastFileFailure();
    std::string report = "Error saving " + failure.file + ": " + failure.reason;
    clearScreen();
    setScreenMode(ScreenMode::Text);
    printText(report, true);
    if (!failure.standsFor.empty())
        printText("That is the temporary file for " + failure.standsFor +
                      ", which is kept as it was.",
                  true);
    endProgram(1);
}

}  // namespace

void saveSettings()
{
    if (!openFile(settingsName, true))
        saveFailed();
    const bool written = writeNumber(double(game.stepDivisorBase)) &&
                         writeNumber(game.loopsPerTick) &&
                         writeNumber(int32_t(game.maxPlanets)) &&
                         writeNumber(double(game.stepDivisorPerPlanet));
    if (!written || !closeFile())
        saveFailed();
}

void loadSettings()
{
    // A missing file, a short one or a line without a number leaves the fields as they
    // were; only the ranges below decide what the game flies with.
    if (openFile(settingsName, false)) {
        double value = 0;
        if (readNumber(value))
            game.stepDivisorBase = toSingle(value);
        if (readNumber(value))
            game.loopsPerTick = toInteger<int32_t>(value);
        if (readNumber(value))
            game.maxPlanets = toInteger<int16_t>(value);
        // Taken as read: a field whose divisor comes out at 0 or less flies with 60, in
        // the flight itself. Only a number too large for a single is no value here.
        if (readNumber(value) && std::isfinite(toSingle(value)))
            game.stepDivisorPerPlanet = toSingle(value);
        closeFile();
    }

    if (game.maxPlanets < 2 || game.maxPlanets > 7)
        game.maxPlanets = 7;
    if (!(game.stepDivisorBase < 1000 && game.stepDivisorBase > 0))
        game.stepDivisorBase = 60;
    if (game.loopsPerTick < 1 || game.loopsPerTick > 1000000)
        game.loopsPerTick = 1500;
}
