// The window's PC speaker: the square wave of hosts/common/square_wave.h (tones placed on
// the clock's spacing, in the speaker's voice, at the player's volume, without clicks or
// gaps between tones queued back to back), rendered in SDL's audio callback.
#pragma once
#include <cstdint>
#include "hosts/common/square_wave.h"

class Speaker {
public:
    Speaker() = default;
    ~Speaker() { close(); }
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Opens the sound device (paused) the first time; no device leaves the game silent.
    void open();
    void close();
    // A square-wave tone from start (on the emulated clock) for duration seconds.
    void tone(double start, double frequencyHz, double durationSeconds);
    // Pauses the device once it has played out the last tone and a while after.
    void pauseWhenIdle();
    // 0 to 100; takes effect within a few milliseconds, also in a tone that is sounding.
    void setVolume(int volume);

private:
    static void audioCallback(void* self, uint8_t* stream, int length);

    // The device id is SDL's; 0 while no device is open.
    uint32_t device = 0;
    bool tried = false;
    bool running = false;             // the device is not paused
    // The tones and the oscillator, shared with the audio thread under the device lock.
    SquareWave wave;
};
