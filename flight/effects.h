// Explosions, the launch sound and the delay that paces them.
#pragma once
#include <cstdint>

void explode(float x, float y, int16_t size);
void playLaunchSound();
// Waits n units of 1/40 clock tick; n <= 0 returns at once.
void delayUnits(int16_t n);
