// The speaker: tones queue one after another on the clock.
#pragma once

// A tone of frequency Hz for ticks of 1/18.2 s: waits until the tone before it has
// ended, starts its own and returns. 0 ticks plays nothing.
void sound(double frequency, double ticks);
// The console bell: 800 Hz for a quarter of a second.
void beep();
