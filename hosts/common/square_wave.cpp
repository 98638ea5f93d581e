// The PC speaker's square wave (see square_wave.h).
#include "hosts/common/square_wave.h"

#include <algorithm>
#include <cmath>

#include "platform/sound.h"

namespace {

constexpr double toneLeadSeconds = 0.020;   // a fresh tone starts this far ahead of the output
constexpr double fadeSeconds = 0.0015;      // ramp where the speaker falls silent or starts
// The device pauses once it has played this long past the last tone, so that the tones
// of one sound, and the sounds of one explosion, keep it running.
constexpr double idleAudioSeconds = 0.5;

}  // namespace

void SquareWave::configure(int rate, int bufferSamples)
{
    sampleRate = rate;
    voice = SquareVoice(rate);
    // A buffer is rendered whole, and may run a buffer ahead of the speaker: the lead must
    // outlast two, or a tone queued right behind the previous one could arrive after its
    // start.
    leadSamples = std::max<int64_t>(std::llround(toneLeadSeconds * sampleRate),
                                    2 * int64_t(bufferSamples) + sampleRate / 100);
    idleSamples = std::llround(idleAudioSeconds * sampleRate);
}

bool SquareWave::idle() const
{
    return segments.empty() && renderedSamples >= chainEndSample + idleSamples;
}

void SquareWave::tone(double start, double frequencyHz, double durationSeconds)
{
    if (!(durationSeconds > 0))
        return;
    int64_t output = renderedSamples;
    // Clock time maps onto samples one to one while the mapping stays within reach of the
    // output: tones land on the very samples of their clock times, those queued back to
    // back without a gap and those after a silence at the clock's spacing. Otherwise
    // (the first tone, after a pause of the device, or a clock that slipped) the tone
    // starts a little ahead of the output.
    int64_t mapped = chainSample + std::llround((start - chainTime) * sampleRate);
    if (chainEndTime < 0 || mapped < output || mapped > output + 2 * leadSamples) {
        chainTime = start;
        chainSample = output + leadSamples;
    }
    auto sampleAt = [&](double t) {
        return chainSample + static_cast<int64_t>(std::llround((t - chainTime) * sampleRate));
    };
    int64_t first = std::max(sampleAt(start), output);
    int64_t end = sampleAt(start + durationSeconds);
    chainEndTime = start + durationSeconds;
    chainEndSample = end;
    // A tone never overlaps one queued before it: the later one wins.
    while (!segments.empty() && segments.back().start >= first)
        segments.pop_back();
    if (!segments.empty())
        segments.back().end = std::min(segments.back().end, first);
    if (end > first)
        segments.push_back(ToneSegment{first, end, audibleFrequency(frequencyHz, sampleRate)});
}

void SquareWave::render(int16_t* out, int samples)
{
    const double step = 1.0 / (fadeSeconds * sampleRate);
    for (int i = 0; i < samples; ++i) {
        int64_t n = renderedSamples + i;
        while (!segments.empty() && segments.front().end <= n)
            segments.pop_front();
        double target = 0;
        if (!segments.empty() && segments.front().start <= n && segments.front().frequency > 0) {
            lastFrequency = segments.front().frequency;
            target = 1;
        }
        // The envelope moves only into and out of silence; from tone to tone the wave
        // just changes its period, without a seam.
        gain = target > gain ? std::min(target, gain + step) : std::max(target, gain - step);
        double value = 0;
        if (gain > 0)
            value = voice.next(lastFrequency) * amplitude * gain;
        out[i] = static_cast<int16_t>(std::lround(value * 32767));
    }
    renderedSamples += samples;
}
