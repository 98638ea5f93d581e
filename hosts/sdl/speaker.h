// The window's PC speaker: tones placed on the clock's spacing and rendered in the
// speaker's voice (platform/speaker_voice.h) in SDL's audio callback, at the player's
// volume, without clicks or gaps between tones queued back to back.
#pragma once
#include <cstdint>
#include <deque>
#include "platform/speaker_voice.h"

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
    struct ToneSegment {
        int64_t start;        // first sample of the tone
        int64_t end;          // first sample after it
        double frequency;     // as the speaker plays it: 0 is silence
    };
    static void audioCallback(void* self, uint8_t* stream, int length);
    void render(int16_t* out, int samples);

    // The device id is SDL's; 0 while no device is open.
    uint32_t device = 0;
    bool tried = false;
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
