// The speaker's voice, the same in every host that sounds tones: a square wave made of
// its odd harmonics below half the output's sample rate, so that a high tone does not
// fold back as a lower one, at a level the player sets from 0 to 100.
#pragma once
#include <string>

constexpr int lowestVolume = 0, highestVolume = 100;
constexpr int defaultVolume = 50;
// How far one press of the window's volume keys moves it.
constexpr int volumeStep = 10;

// The volume within 0..100.
int clampVolume(int volume);
// A volume written as a whole number of 0 to 100, nothing around it; -1 for any other text.
int readVolume(const std::string& text);
// The wave's peak (without the ripple of its band limit) as a share of full scale for a
// volume: 0 is silent, and the loudness follows the square of the volume, as a control
// of loudness should feel even.
double speakerAmplitude(int volume);

// The odd harmonics a tone of frequencyHz has below half of sampleRate (at least 1 for a
// tone the output can make at all).
int squareHarmonics(double frequencyHz, double sampleRate);

// A band-limited square wave of amplitude 1 (the sum of its harmonics' Fourier series,
// 4/pi sin(k x) / k for odd k), sample by sample. A change of frequency keeps the phase,
// so tones following one another join without a seam.
class SquareVoice {
public:
    explicit SquareVoice(double sampleRate) : sampleRate(sampleRate) {}
    // The next sample of a tone of frequencyHz.
    double next(double frequencyHz);

private:
    double sampleRate;
    double phase = 0;      // 0..1 through the period
};
