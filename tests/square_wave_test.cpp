// The windows' speaker wave: tones land on the samples of their clock times, back-to-back
// tones play without a gap, a later tone cuts an earlier one, inaudible tones are silence,
// and the wave goes idle once the last tone has played out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "hosts/common/square_wave.h"

namespace {

constexpr int rate = 44100;

// The samples of `seconds` of the wave.
std::vector<int16_t> play(SquareWave& wave, double seconds)
{
    std::vector<int16_t> out(size_t(seconds * rate));
    wave.render(out.data(), int(out.size()));
    return out;
}

// Sign changes in [from, to): twice the wave's periods there.
int edges(const std::vector<int16_t>& s, size_t from, size_t to)
{
    int n = 0;
    for (size_t i = from + 1; i < to && i < s.size(); ++i)
        n += (s[i - 1] > 0) != (s[i] > 0);
    return n;
}

bool silent(const std::vector<int16_t>& s, size_t from, size_t to)
{
    for (size_t i = from; i < to && i < s.size(); ++i)
        if (s[i] != 0)
            return false;
    return true;
}

}  // namespace

// The game queues each tone as its clock reaches it, the clock held to real time: the
// wave is rendered meanwhile, as the device asks for it.
TEST(SquareWave, TonesBackToBackPlayWithoutAGapAtTheirPitch)
{
    SquareWave wave;
    wave.configure(rate, 512);
    const size_t tenth = rate / 10;
    wave.tone(10.0, 441, 0.1);
    std::vector<int16_t> s = play(wave, 0.1);
    wave.tone(10.1, 882, 0.1);
    const std::vector<int16_t> rest = play(wave, 0.4);
    s.insert(s.end(), rest.begin(), rest.end());
    // The first tone starts a lead ahead of the output; the second right where it ends.
    size_t start = 0;
    while (start < s.size() && s[start] == 0)
        ++start;
    ASSERT_LT(start, size_t(0.05 * rate));
    EXPECT_NEAR(edges(s, start, start + tenth), 2 * 44, 2);   // 441 Hz for 0.1 s
    EXPECT_NEAR(edges(s, start + tenth, start + 2 * tenth), 2 * 88, 2);
    EXPECT_FALSE(silent(s, start + tenth - 50, start + tenth + 50));
    // Silence once both are over and the wave has faded.
    EXPECT_TRUE(silent(s, start + 2 * tenth + rate / 500, s.size()));
}

TEST(SquareWave, ALaterToneCutsAnEarlierOneAndInaudibleOnesAreSilence)
{
    SquareWave wave;
    wave.configure(rate, 512);
    wave.tone(5.0, 441, 1.0);
    std::vector<int16_t> s = play(wave, 0.05);
    wave.tone(5.05, 10, 1.0);   // under 20 Hz: the speaker falls silent from here
    const std::vector<int16_t> rest = play(wave, 1.0);
    s.insert(s.end(), rest.begin(), rest.end());
    size_t start = 0;
    while (start < s.size() && s[start] == 0)
        ++start;
    const size_t cut = start + size_t(0.05 * rate);
    EXPECT_NEAR(edges(s, start, cut), 2 * 22, 2);
    EXPECT_TRUE(silent(s, cut + rate / 500, s.size()));
}

TEST(SquareWave, IdleOnceTheLastTonePlayedOutAndAWhileAfter)
{
    SquareWave wave;
    wave.configure(rate, 512);
    wave.tone(1.0, 441, 0.1);
    play(wave, 0.3);
    EXPECT_FALSE(wave.idle());   // the device keeps running between the tones of a sound
    play(wave, 0.5);
    EXPECT_TRUE(wave.idle());
    wave.tone(2.0, 441, 0.1);
    EXPECT_FALSE(wave.idle());
}
