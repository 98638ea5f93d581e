// The speaker's voice and the window's speaker: a square wave of its harmonics below half
// the sample rate (nothing folds back from above, where a plain square's harmonics land
// between its own), at the volume's level; and the window's speaker through SDL's disk
// audio driver: the tone's length to the sample, its level, no folded harmonics.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "hosts/sdl/speaker.h"
#include "platform/speaker_voice.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int rate = 44100;

// The power spectrum of the first 2^n samples under a Hann window: bin i is i * rate / size Hz.
std::vector<double> powerSpectrum(const std::vector<double>& samples, size_t size)
{
    std::vector<std::complex<double>> x(size);
    for (size_t i = 0; i < size; ++i)
        x[i] = samples[i] * (0.5 - 0.5 * std::cos(2 * pi * i / size));
    for (size_t i = 1, j = 0; i < size; ++i) {   // bit reversal
        size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (size_t length = 2; length <= size; length <<= 1) {
        std::complex<double> turn = std::polar(1.0, -2 * pi / length);
        for (size_t start = 0; start < size; start += length) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < length / 2; ++k, w *= turn) {
                std::complex<double> even = x[start + k], odd = x[start + k + length / 2] * w;
                x[start + k] = even + odd;
                x[start + k + length / 2] = even - odd;
            }
        }
    }
    std::vector<double> power(size / 2);
    for (size_t i = 0; i < size / 2; ++i)
        power[i] = std::norm(x[i]);
    return power;
}

// The share of a tone's power that lies away from its odd harmonics below half the sample
// rate (more than 30 Hz from each): what folded back from above, or any other noise.
double foldedShare(const std::vector<double>& samples, double frequency)
{
    const size_t size = 16384;
    EXPECT_GE(samples.size(), size);
    if (samples.size() < size)
        return 1;
    std::vector<double> power = powerSpectrum(samples, size);
    double total = 0, away = 0;
    for (size_t i = 1; i < power.size(); ++i) {
        double hz = double(i) * rate / size;
        double harmonic = std::round(hz / frequency);
        bool onHarmonic = int(harmonic) % 2 == 1 && harmonic * frequency < rate / 2.0 &&
                          std::abs(hz - harmonic * frequency) <= 30;
        total += power[i];
        if (!onHarmonic)
            away += power[i];
    }
    return away / total;
}

double rms(const std::vector<double>& samples)
{
    double sum = 0;
    for (double s : samples)
        sum += s * s;
    return std::sqrt(sum / samples.size());
}

// The root mean square of a unit band-limited square: its harmonics' powers added up.
double squareRms(double frequency)
{
    double sum = 0;
    for (int i = 0; i < squareHarmonics(frequency, rate); ++i) {
        double k = 2 * i + 1;
        sum += 8 / (pi * pi * k * k);
    }
    return std::sqrt(sum);
}

}  // namespace

// 3000 Hz: a plain square's harmonics from 23 kHz up fold back to 20100, 14100, ... Hz,
// between its own (as the first check shows); the voice has none there.
TEST(SpeakerVoice, HighTonesHaveNoFoldedHarmonics)
{
    for (double frequency : {3000.0, 1234.5, 7000.0, 15000.0}) {
        std::vector<double> plain, voice;
        SquareVoice square(rate);
        double phase = 0;
        for (int i = 0; i < rate; ++i) {
            plain.push_back(phase < 0.5 ? 1 : -1);
            phase += frequency / rate;
            phase -= std::floor(phase);
            voice.push_back(square.next(frequency));
        }
        EXPECT_GT(foldedShare(plain, frequency), 1e-3) << frequency << " Hz: the measure sees folding";
        EXPECT_LT(foldedShare(voice, frequency), 1e-6) << frequency << " Hz";
        EXPECT_NEAR(rms(voice), squareRms(frequency), 1e-3) << frequency << " Hz";
    }
}

TEST(SpeakerVoice, HarmonicsBelowHalfTheSampleRateAndTheVolumesLevel)
{
    struct Case {
        double frequency, sampleRate;
        int harmonics;
    } cases[] = {
        {1000, 44100, 11},   // 1, 3, ..., 21 kHz
        {2100, 44100, 5},    // 21 kHz is 2100's tenth harmonic, even: 1, 3, 5, 7, 9
        {2205, 44100, 5},    // 22050 is the 10th, not below: 1 .. 9
        {4410, 44100, 2},    // 5 * 4410 = 22050 is not below half the rate: 1, 3
        {20000, 44100, 1}, {22049, 44100, 1},
        {0, 44100, 0}, {440, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(squareHarmonics(c.frequency, c.sampleRate), c.harmonics) << c.frequency;

    EXPECT_EQ(speakerAmplitude(0), 0);
    EXPECT_DOUBLE_EQ(speakerAmplitude(100), 4 * speakerAmplitude(50));
    EXPECT_DOUBLE_EQ(speakerAmplitude(150), speakerAmplitude(100));
    EXPECT_DOUBLE_EQ(speakerAmplitude(-3), 0);
    // The default stays below the plain square of an eighth of full scale it replaced,
    // and the loudest, ripple and all, clear of clipping.
    EXPECT_LT(speakerAmplitude(defaultVolume), 0.12);
    EXPECT_GT(speakerAmplitude(defaultVolume), 0.05);
    EXPECT_LT(speakerAmplitude(highestVolume) * 1.18, 1);

    for (const char* text : {"", "-1", "101", "1000", " 5", "5 ", "abc", "0x10", "+5"})
        EXPECT_EQ(readVolume(text), -1) << text;
    EXPECT_EQ(readVolume("0"), 0);
    EXPECT_EQ(readVolume("007"), 7);
    EXPECT_EQ(readVolume("100"), 100);
}

// The window's speaker, heard through SDL's disk driver: one tone of half a second at
// 3000 Hz at a volume, the samples as they reached the device.
std::vector<double> recordTone(int volume, const std::string& file)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    {
        Speaker speaker;
        speaker.open();
        speaker.setVolume(volume);
        speaker.tone(10, 3000, 0.5);
        // The disk driver plays in real time: the tone, its lead and some silence after.
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    std::vector<double> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        int16_t s;
        std::memcpy(&s, &bytes[2 * i], 2);
        samples[i] = s / 32767.0;
    }
    return samples;
}

TEST(WindowSpeaker, ThroughTheDiskDriverAToneKeepsItsLengthLevelAndHarmonics)
{
    const std::string base = testing::TempDir() + "speaker-" + std::to_string(getpid());
    for (int volume : {defaultVolume, highestVolume}) {
        std::vector<double> samples = recordTone(volume, base + ".raw");
        size_t first = 0, last = 0;
        for (size_t i = 0; i < samples.size(); ++i)
            if (samples[i] != 0) {
                first = first ? first : i;
                last = i;
            }
        ASSERT_GT(last, first) << "volume " << volume << ": no tone reached the device";
        // Half a second to the sample, and the 1.5 ms fade into silence after it.
        EXPECT_NEAR(double(last + 1 - first), 0.5 * rate + 0.0015 * rate, 3) << "volume " << volume;
        std::vector<double> middle(samples.begin() + first + 1000, samples.begin() + last - 1000);
        EXPECT_NEAR(rms(middle), speakerAmplitude(volume) * squareRms(3000), 1e-3) << "volume " << volume;
        EXPECT_LT(foldedShare(middle, 3000), 1e-6) << "volume " << volume;
    }
}
