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

const char* const writtenName = settingsFileName;
const char* const readName = "KessMar2.DAT";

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

// The name the save goes to, as the player would look for it.
std::string savedFileName()
{
    std::string path = findFileIgnoringCase(writtenName);
    if (path.empty())
        path = gamePath(writtenName);
    if (path.rfind("./", 0) == 0)
        path.erase(0, 2);
    return path;
}

// Leaves graphics with a one-line report; ending the program drops the unfinished
// temporary file, so the old settings stay as they were.
[[noreturn]] void saveFailed()
{
    // The reason first: the file name lookup below may set another one.
    const std::string reason = fileError();
    const std::string report = "Error saving " + savedFileName() + ": " + reason;
    clearScreen();
    setScreenMode(ScreenMode::Text);
    printText(report, true);
    endProgram(1);
}

}  // namespace

void saveSettings()
{
    if (!openFile(writtenName, true))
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
    if (openFile(readName, false)) {
        double value = 0;
        if (readNumber(value))
            game.stepDivisorBase = toSingle(value);
        if (readNumber(value))
            game.loopsPerTick = toInteger<int32_t>(value);
        if (readNumber(value))
            game.maxPlanets = toInteger<int16_t>(value);
        if (readNumber(value))
            game.stepDivisorPerPlanet = toSingle(value);
        closeFile();
    }

    if (game.maxPlanets < 2 || game.maxPlanets > 7)
        game.maxPlanets = 7;
    if (!(game.stepDivisorBase < 1000 && game.stepDivisorBase > 0))
        game.stepDivisorBase = 60;
    if (game.loopsPerTick < 1 || game.loopsPerTick > 1000000)
        game.loopsPerTick = 1500;

    // The flight divides by (planets - 2) x stepDivisorPerPlanet + stepDivisorBase. A
    // change per planet that makes that divisor zero or negative for a field the game
    // can build (up to maxPlanets planets, and never fewer than four) would stop the
    // missile or fly it backwards; such a file gets the same divisor for every field.
    const int mostPlanets = std::max<int>(game.maxPlanets, 4);
    const long double largestFieldDivisor =
        (long double)(mostPlanets - 2) * game.stepDivisorPerPlanet + game.stepDivisorBase;
    if (!std::isfinite(game.stepDivisorPerPlanet) || !(largestFieldDivisor > 0))
        game.stepDivisorPerPlanet = 0;
}
