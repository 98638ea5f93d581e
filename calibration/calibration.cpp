// Calibration.
#include "calibration/calibration.h"
int32_t countTickLoops() { return 0; }
void runCalibration() {}
