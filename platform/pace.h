// Internal to the platform: the pace that the keyboard, the clock and the tone queue wait
// through (pace.cpp).
#pragma once

// Wait until host time t, presenting frames as they fall due.
void waitUntil(double t);
// End the current machine slice: wait until 11 ms after the previous one ended.
void endSlice();
