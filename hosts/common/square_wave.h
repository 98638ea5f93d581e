// The PC speaker's square wave of both windows (SDL's audio callback, hosts/sdl/speaker.cpp,
// and waveOut, hosts/win32/wave_out.cpp): tones placed on the samples of their clock
// times, without clicks or gaps between tones queued back to back, rendered a buffer at a
// time. Not thread-safe: the device's owner holds its
// audio lock around every call.
#pragma once
#include <cstdint>
#include <deque>

#include "platform/speaker_voice.h"

class SquareWave {
public:
    // The device's sample rate and how many samples it asks for at a time (it may run
    // that far ahead of what is heard, twice).
    void configure(int sampleRate, int bufferSamples);
    // A tone from start (on the emulated clock) for duration seconds, silent where the
    // platform's rule says it cannot be heard; a later tone cuts one queued before it.
    void tone(double start, double frequencyHz, double durationSeconds);
    // The next samples of the wave.
    void render(int16_t* out, int samples);
    // Nothing to play and the last tone played out a while ago: the device may pause.
    bool idle() const;
    // 0 to 100 (platform/speaker_voice.h); takes effect at once, also in a sounding tone.
    void setVolume(int volume) { amplitude = speakerAmplitude(volume); }

private:
    struct ToneSegment {
        int64_t start;        // first sample of the tone
        int64_t end;          // first sample after it
        double frequency;     // as the speaker plays it: 0 is silence
    };

    int sampleRate = 44100;
    int64_t leadSamples = 0;          // how far ahead of the output a new tone is placed
    int64_t idleSamples = 0;          // played after the last tone before the device pauses
    std::deque<ToneSegment> segments;
    int64_t renderedSamples = 0;      // samples handed to the device so far
    // The mapping of clock time onto samples: clock time chainTime is sample chainSample,
    // so tones keep the clock's spacing to the sample.
    double chainTime = 0;
    int64_t chainSample = 0;
    double chainEndTime = -1;         // end of the last tone queued (-1: none yet)
    int64_t chainEndSample = 0;       // its last sample
    // The oscillator: the speaker's voice, every host's.
    double amplitude = speakerAmplitude(defaultVolume);
    SquareVoice voice{44100};
    double gain = 0;                  // envelope, ramps only at silence
    double lastFrequency = 0;
};
