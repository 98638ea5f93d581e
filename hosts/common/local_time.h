// The local time of day, where a window's clock starts when no --time is given.
#pragma once

// Seconds since local midnight, now.
double localTimeOfDay();
