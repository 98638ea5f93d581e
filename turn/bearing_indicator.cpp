// The bearing indicator.
#include "turn/bearing_indicator.h"
void drawBearingIndicator() {}
