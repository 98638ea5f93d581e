// The speaker's voice (see speaker_voice.h): the volume's level and a square wave summed
// from its harmonics.
#include "platform/speaker_voice.h"

#include <algorithm>
#include <cmath>

namespace {
// At 100 the wave's peak; the default then sits a little below the plain square of a
// tenth of full scale the window used to play, and well clear of clipping at the top.
constexpr double loudestAmplitude = 0.3;
constexpr double pi = 3.14159265358979323846;
}  // namespace

int clampVolume(int volume)
{
    return std::clamp(volume, lowestVolume, highestVolume);
}

int readVolume(const std::string& text)
{
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    int volume = std::stoi(text);
    return volume <= highestVolume ? volume : -1;
}

double speakerAmplitude(int volume)
{
    double share = clampVolume(volume) / double(highestVolume);
    return loudestAmplitude * share * share;
}

int squareHarmonics(double frequencyHz, double sampleRate)
{
    if (!(frequencyHz > 0) || !(sampleRate > 0))
        return 0;
    // Odd harmonics k with k f < rate / 2: k = 1, 3, ... below rate / (2 f).
    double limit = sampleRate / (2 * frequencyHz);
    int below = static_cast<int>(std::ceil(limit)) - 1;    // the largest whole k < limit
    return std::max(1, (below + 1) / 2);
}

double SquareVoice::next(double frequencyHz)
{
    double x = 2 * pi * phase;
    phase += frequencyHz / sampleRate;
    phase -= std::floor(phase);
    // sin(k x) for odd k by the recurrence sin((k + 2) x) = 2 cos(2x) sin(k x) - sin((k - 2) x):
    // one multiplication a harmonic instead of a sine.
    const int count = squareHarmonics(frequencyHz, sampleRate);
    const double twoCos2x = 2 * std::cos(2 * x);
    double before = -std::sin(x), current = std::sin(x), sum = 0;
    for (int i = 0; i < count; ++i) {
        sum += current / (2 * i + 1);
        double following = twoCos2x * current - before;
        before = current;
        current = following;
    }
    return 4 / pi * sum;
}
