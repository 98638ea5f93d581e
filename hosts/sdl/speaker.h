// The window's PC speaker: the square wave of hosts/common/square_wave.h (tones placed on
// the clock's spacing, in the speaker's voice, at the player's volume, without clicks or
// gaps between tones queued back to back), rendered in SDL's audio callback.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "hosts/common/square_wave.h"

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
    struct HeldTone {
        double start, frequency, duration;
    };
    static void audioCallback(void* self, uint8_t* stream, int length);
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
    bool running = false;             // the device is not paused
    // The tones and the oscillator, shared with the audio thread under the device lock.
    SquareWave wave;
};
