// Measuring this machine's pace and storing it as the settings.
#pragma once
#include <cstdint>

int32_t countTickLoops();
void runCalibration();
