// The window's PC speaker (see speaker.h): SDL's audio device, opened and closed beside
// the game, around the square wave, which renders on SDL's audio thread.
#include "hosts/sdl/speaker.h"

#include <SDL.h>

#include <chrono>

namespace {

constexpr int audioBufferSamples = 512;
// Paused this long (and no key meanwhile), the device closes.
constexpr double quietCloseSeconds = 1.0;

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void Speaker::open()
{
    std::lock_guard<std::mutex> lock(guard);
    openLocked();
}

void Speaker::openLocked()
{
    reapWorker();
    if (device || unavailable || (working && workOpens))
        return;
    if (working) {
        openWanted = true;   // still closing: it opens again after
        return;
    }
    // Opening can take a while (a sound server to reach): the game goes on meanwhile, and
    // the tones that come meanwhile wait for the device here.
    const bool startAudio = !audioStarted;
    const int rate = sampleRate;
    startWork(true, [this, startAudio, rate] {
        // No sound device is no reason to stop: the tones are timed by the clock, so the
        // game goes on silently at the same pace.
        bool started = !startAudio || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
        SDL_AudioSpec have{};
        uint32_t opened = 0;
        if (started) {
            SDL_AudioSpec want{};
            want.freq = rate;
            want.format = AUDIO_S16SYS;
            want.channels = 1;
            want.samples = audioBufferSamples;
            want.callback = &Speaker::audioCallback;
            want.userdata = this;
            opened = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        }
        std::lock_guard<std::mutex> lock(guard);
        audioStarted = started;
        takeDevice(opened, have);
    });
}

// On the worker, under the guard: the device opened (0: none), and the tones held for it.
void Speaker::takeDevice(uint32_t opened, const SDL_AudioSpec& have)
{
    device = opened;
    unavailable = !device;
    quietSince = steadySeconds();
    std::vector<HeldTone> held;
    held.swap(heldTones);
    if (!device)
        return;
    sampleRate = have.freq > 0 ? have.freq : sampleRate;
    wave.configure(sampleRate, have.samples ? have.samples : audioBufferSamples);
    for (const HeldTone& tone : held)
        queueTone(tone);
}

// Closing waits for SDL's audio thread to end (up to a buffer's time): beside the game too.
void Speaker::closeDevice()
{
    if (!device)
        return;
    const uint32_t closing = device;
    device = 0;
    running = false;
    startWork(false, [closing] { SDL_CloseAudioDevice(closing); });
}

// An SDL thread, not a std::thread: SDL frees what it keeps for a thread (its error text)
// only for its own.
void Speaker::startWork(bool opens, std::function<void()> work)
{
    workOpens = opens;
    workDone = false;
    job = std::move(work);
    worker = SDL_CreateThread(&Speaker::runWork, "kess-speaker", this);
    working = worker != nullptr;
    if (!working) {
        // No thread to spare: a close is done here and now, an opening given up (silent).
        if (!opens)
            job();
        unavailable = unavailable || opens;
        job = nullptr;
    }
}

int Speaker::runWork(void* self)
{
    Speaker& speaker = *static_cast<Speaker*>(self);
    speaker.job();
    speaker.workDone = true;
    return 0;
}

void Speaker::joinWorker()
{
    if (worker)
        SDL_WaitThread(worker, nullptr);
    worker = nullptr;
    job = nullptr;
}

// Under the guard: a worker that is done is joined (it needs the guard no more), and a
// device asked for while it was closing starts opening.
void Speaker::reapWorker()
{
    if (!working || !workDone)
        return;
    joinWorker();
    working = false;
    if (!workOpens && (openWanted || !heldTones.empty())) {
        openWanted = false;
        openLocked();
    }
}

// Without tones the device stands still: it runs from the first tone of a sound until a
// while after the last one has been played out, and closes when it has been quiet a while
// longer (it opens again ahead of the next shot's sound, at the player's key).
void Speaker::closeWhenIdle()
{
    std::lock_guard<std::mutex> lock(guard);
    reapWorker();
    if (!device)
        return;
    if (running) {
        SDL_LockAudioDevice(device);
        bool done = wave.idle();
        SDL_UnlockAudioDevice(device);
        if (done) {
            SDL_PauseAudioDevice(device, 1);
            running = false;
            quietSince = steadySeconds();
        }
    } else if (steadySeconds() - quietSince >= quietCloseSeconds) {
        closeDevice();
    }
}

void Speaker::wake()
{
    std::lock_guard<std::mutex> lock(guard);
    quietSince = steadySeconds();
    // Only once SDL's audio is known to work (the first opening is over).
    if (audioStarted)
        openLocked();
}

void Speaker::setVolume(int volume)
{
    std::lock_guard<std::mutex> lock(guard);
    if (device)
        SDL_LockAudioDevice(device);
    wave.setVolume(volume);
    if (device)
        SDL_UnlockAudioDevice(device);
}

void Speaker::close()
{
    // The worker may need the guard to finish.
    if (working)
        joinWorker();
    std::lock_guard<std::mutex> lock(guard);
    working = false;
    heldTones.clear();
    openWanted = false;
    if (device)
        SDL_CloseAudioDevice(device);
    device = 0;
    running = false;
    if (audioStarted)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted = false;
}

void Speaker::tone(double start, double frequencyHz, double durationSeconds)
{
    if (!(durationSeconds > 0))
        return;
    std::lock_guard<std::mutex> lock(guard);
    openLocked();
    if (device)
        queueTone(HeldTone{start, frequencyHz, durationSeconds});
    else if (working)
        heldTones.push_back(HeldTone{start, frequencyHz, durationSeconds});
}

void Speaker::queueTone(const HeldTone& tone)
{
    SDL_LockAudioDevice(device);
    wave.tone(tone.start, tone.frequency, tone.duration);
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
