// Missile flight.
#include "flight/missile.h"
void flyMissile() {}
