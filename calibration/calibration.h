// Measuring this machine's pace and storing it as the settings.
#pragma once
#include <cstdint>

int32_t countTickLoops();
void runCalibration();

// The step divisors two timed test flights give: the first flown with seven planets'
// divisor, the second with two planets'.
struct StepDivisors {
    float base = 0;        // stepDivisorBase
    float perPlanet = 0;   // stepDivisorPerPlanet
};
StepDivisors calibratedDivisors(double firstFlightSeconds, double secondFlightSeconds);
