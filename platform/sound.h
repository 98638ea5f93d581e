// The speaker: tones queue one after another on the clock.
#pragma once

// A tone of frequency Hz for ticks of 1/18.2 s: waits until the tone before it has
// ended, starts its own and returns. 0 ticks plays nothing.
void sound(double frequency, double ticks);
// The console bell: 800 Hz for a quarter of a second.
void beep();

// What a host's speaker plays for a tone of frequencyHz through an output of sampleRate
// samples a second: the tone itself, or 0 (silence) for one below hearing (under 20 Hz)
// or one the output cannot make (half its sample rate or more). The window and the page
// both sound tones by this rule.
double audibleFrequency(double frequencyHz, double sampleRate);
