// The state dump: every GameState field under its own name, the two tables and the
// virtual time, as JSON.
#include "hosts/headless/state_dump.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "playfield/game_state.h"

namespace {

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    // Unsigned matters: a negative char would be widened before printing and give ffffff84 instead
    // of 0084.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string jsonNumber(double v)
{
    // JSON has no way to write infinity or NaN, so null keeps the dump parseable.
    if (!std::isfinite(v))
        return "null";
    char buffer[32];
    // Nine significant digits are enough to read a float back exactly; a double is rounded,
    // 12345.678912 to 12345.6789.
    std::snprintf(buffer, sizeof buffer, "%.9g", v);
    return buffer;
}

}  // namespace

std::string stateJson(double virtualTime)
{
    const GameState& g = game;
    std::ostringstream out;
    out << "{\n";
    // The value goes out raw, so it must be JSON already. Each entry ends in a comma, which is
    // valid only because the tables and virtualTime follow.
    auto field = [&](const char* name, const std::string& value) {
        out << "  \"" << name << "\": " << value << ",\n";
    };
    auto number = [&](const char* name, double value) { field(name, jsonNumber(value)); };
    number("checkRow", g.checkRow);
    number("overlapFound", g.overlapFound);
    field("lastKey", jsonString(g.lastKey));
    field("turn", jsonString(g.turn));
    number("planetCount", g.planetCount);
    number("roundOver", g.roundOver);
    number("entryResult", g.entryResult);
    number("soundOn", g.soundOn);
    number("redAngle", g.redAngle);
    number("redVelocity", g.redVelocity);
    number("redX", g.redX);
    number("redY", g.redY);
    number("redHits", g.redHits);
    number("pi", g.pi);
    number("greenAngle", g.greenAngle);
    number("greenVelocity", g.greenVelocity);
    number("greenX", g.greenX);
    number("greenY", g.greenY);
    number("greenHits", g.greenHits);
    number("shotSpeed", g.shotSpeed);
    number("shotAngle", g.shotAngle);
    number("bearingOn", g.bearingOn);
    number("bearingShownAngle", g.bearingShownAngle);
    number("maxPlanets", g.maxPlanets);
    number("calibrating", g.calibrating);
    number("stepDivisorBase", g.stepDivisorBase);
    number("loopsPerTick", g.loopsPerTick);
    number("stepDivisorPerPlanet", g.stepDivisorPerPlanet);

    out << "  \"PlanetTable\": [\n";
    // Row 0 is left out: the first element of the JSON array is table row 1.
    for (int i = 1; i < tableRows; ++i) {
        const PlanetRow& r = planetTable[i];
        // Cells carry no names in the dump, so this order is the format its readers depend on;
        // pullY comes before pullX.
        const float cells[9] = {r.density, r.size,  r.centreX, r.centreY, r.offsetAngle,
                                r.distance, r.pull, r.pullY,   r.pullX};
        out << "    [";
        for (int c = 0; c < 9; ++c)
            out << jsonNumber(cells[c]) << (c < 8 ? ", " : "");
        out << "]" << (i < tableRows - 1 ? "," : "") << "\n";
    }
    out << "  ],\n  \"BoxTable\": [\n";
    for (int i = 1; i < tableRows; ++i) {
        const BoxRow& b = boxTable[i];
        out << "    [" << b.left << ", " << b.right << ", " << b.top << ", " << b.bottom << "]"
            << (i < tableRows - 1 ? "," : "") << "\n";
    }
    out << "  ],\n  \"virtualTime\": " << jsonNumber(virtualTime) << "\n}\n";
    return out.str();
}
