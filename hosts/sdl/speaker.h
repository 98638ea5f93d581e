// The window's PC speaker: tones placed on the clock's spacing and rendered in the
// speaker's voice (platform/speaker_voice.h) in SDL's audio callback, at the player's
// volume, without clicks or gaps between tones queued back to back.
#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/speaker_voice.h"

struct SDL_AudioSpec;
struct SDL_Thread;

class Speaker {
public:
    Speaker() = default;
    ~Speaker() { close(); }
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Starts opening the sound device (paused) on a thread of its own, unless it is open
    // or opening; the game never waits for it. No device leaves the game silent.
    void open();
    void close();
    // A square-wave tone from start (on the emulated clock) for duration seconds; one that
    // comes while the device is still opening plays once it is open.
    void tone(double start, double frequencyHz, double durationSeconds);
    // At every poll: pauses the device once it has played out the last tone and a while
    // after, and closes it after a quiet while more (even paused, its thread wakes at
    // every buffer).
    void closeWhenIdle();
    // A key of the player's: a shot may follow, so the device is opened again ahead of
    // its sound, and stays open while keys come.
    void wake();
    // 0 to 100; takes effect within a few milliseconds, also in a tone that is sounding.
    void setVolume(int volume);

private:
    struct ToneSegment {
        int64_t start;        // first sample of the tone
        int64_t end;          // first sample after it
        double frequency;     // as the speaker plays it: 0 is silence
    };
    struct HeldTone {
        double start, frequency, duration;
    };
    static void audioCallback(void* self, uint8_t* stream, int length);
    void render(int16_t* out, int samples);
    void openLocked();
    void takeDevice(uint32_t opened, const SDL_AudioSpec& have);
    void queueTone(const HeldTone& tone);
    void closeDevice();
    void startWork(bool opens, std::function<void()> work);
    void reapWorker();
    static int runWork(void* self);
    void joinWorker();

    // The game thread and the worker share what follows under the guard (the audio
    // thread's part is under SDL's device lock, taken after the guard).
    std::mutex guard;
    // The device id is SDL's; 0 while no device is open.
    uint32_t device = 0;
    bool unavailable = false;         // no sound system, or no device would open
    // The worker opens or closes the device beside the game.
    SDL_Thread* worker = nullptr;
    std::function<void()> job;        // what the worker does
    bool working = false;
    bool workOpens = false;
    std::atomic<bool> workDone{false};
    bool openWanted = false;          // open again once the closing is done
    bool audioStarted = false;        // SDL's audio was started (by the worker)
    std::vector<HeldTone> heldTones;  // tones that came while no device was ready
    double quietSince = 0;            // steady-clock seconds: paused, opened or a key
    int sampleRate = 44100;
    int64_t leadSamples = 0;          // how far ahead of the output a new tone is placed
    int64_t idleSamples = 0;          // played after the last tone before the device pauses
    bool running = false;             // the device is not paused
    // Shared with the audio thread, under the device lock.
    std::deque<ToneSegment> segments;
    int64_t renderedSamples = 0;      // samples handed to the device so far
    // The game thread's mapping of clock time onto samples: clock time chainTime is
    // sample chainSample, so tones keep the clock's spacing to the sample.
    double chainTime = 0;
    int64_t chainSample = 0;
    double chainEndTime = -1;         // end of the last tone queued (-1: none yet)
    int64_t chainEndSample = 0;       // its last sample
    double amplitude = speakerAmplitude(defaultVolume);
    // The audio thread's oscillator.
    SquareVoice voice{44100};
    double gain = 0;                  // envelope, ramps only at silence
    double lastFrequency = 0;
};
