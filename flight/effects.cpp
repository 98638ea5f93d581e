// Explosions, launch sound, delay.
#include "flight/effects.h"
void explode(float, float, int16_t) {}
void playLaunchSound() {}
void delayUnits(int16_t) {}
