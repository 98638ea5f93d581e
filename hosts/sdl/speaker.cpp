// The window's PC speaker (see speaker.h): SDL's audio device around the square wave,
// which renders on SDL's audio thread.
#include "hosts/sdl/speaker.h"

#include <SDL.h>

namespace {

constexpr int audioSampleRate = 44100;
constexpr int audioBufferSamples = 512;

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
    want.freq = audioSampleRate;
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
    wave.configure(have.freq > 0 ? have.freq : audioSampleRate, have.samples ? have.samples : audioBufferSamples);
}

// Without tones the device stands still: it runs from the first tone of a sound until a
// while after the last one has been played out.
void Speaker::pauseWhenIdle()
{
    if (!running)
        return;
    SDL_LockAudioDevice(device);
    bool done = wave.idle();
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
    wave.setVolume(volume);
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
    wave.tone(start, frequencyHz, durationSeconds);
    SDL_UnlockAudioDevice(device);
    if (!running) {
        SDL_PauseAudioDevice(device, 0);
        running = true;
    }
}

// On the audio thread, with the device locked by SDL.
void Speaker::audioCallback(void* self, uint8_t* stream, int length)
{
    static_cast<Speaker*>(self)->wave.render(reinterpret_cast<int16_t*>(stream),
                                             length / static_cast<int>(sizeof(int16_t)));
}
