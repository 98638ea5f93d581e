// The window's PC speaker (see speaker.h): tones mapped from the clock onto samples, the
// speaker's voice rendered on SDL's audio thread.
#include "hosts/sdl/speaker.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/sound.h"

namespace {

constexpr double toneLeadSeconds = 0.020;   // a fresh tone starts this far ahead of the output
constexpr double fadeSeconds = 0.0015;      // ramp where the speaker falls silent or starts
constexpr int audioBufferSamples = 512;
// The audio device pauses once it has played this long past the last tone, so that the
// tones of one sound, and the sounds of one explosion, keep it running.
constexpr double idleAudioSeconds = 0.5;

}  // namespace

void Speaker::open()
{
    if (tried)
        return;
    tried = true;
    // No sound device is no reason to stop: the tones are timed by the clock, so the
    // game goes on silently at the same pace.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return;
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = audioBufferSamples;
    want.callback = &Speaker::audioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    sampleRate = have.freq > 0 ? have.freq : sampleRate;
    voice = SquareVoice(sampleRate);
    // The callback renders a whole buffer at a time, and may run a buffer ahead of the
    // speaker: the lead must outlast two, or a tone queued right behind the previous one
    // could arrive after its start.
    int64_t buffer = have.samples ? have.samples : audioBufferSamples;
    leadSamples = std::max<int64_t>(std::llround(toneLeadSeconds * sampleRate),
                                    2 * buffer + sampleRate / 100);
    idleSamples = std::llround(idleAudioSeconds * sampleRate);
}

// Without tones the device stands still: it runs from the first tone of a sound until a
// while after the last one has been played out.
void Speaker::pauseWhenIdle()
{
    if (!running)
        return;
    SDL_LockAudioDevice(device);
    bool done = segments.empty() && renderedSamples >= chainEndSample + idleSamples;
    SDL_UnlockAudioDevice(device);
    if (done) {
        SDL_PauseAudioDevice(device, 1);
        running = false;
    }
}

void Speaker::setVolume(int volume)
{
    if (device)
        SDL_LockAudioDevice(device);
    amplitude = speakerAmplitude(volume);
    if (device)
        SDL_UnlockAudioDevice(device);
}

void Speaker::close()
{
    if (device) {
        SDL_CloseAudioDevice(device);
        device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void Speaker::tone(double start, double frequencyHz, double durationSeconds)
{
    open();
    if (!device || !(durationSeconds > 0))
        return;
    SDL_LockAudioDevice(device);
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
    SDL_UnlockAudioDevice(device);
    if (!running) {
        SDL_PauseAudioDevice(device, 0);
        running = true;
    }
}

void Speaker::audioCallback(void* self, uint8_t* stream, int length)
{
    static_cast<Speaker*>(self)->render(reinterpret_cast<int16_t*>(stream),
                                             length / static_cast<int>(sizeof(int16_t)));
}

// On the audio thread, with the device locked by SDL.
void Speaker::render(int16_t* out, int samples)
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
