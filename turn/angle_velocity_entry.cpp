// Angle and velocity entry.
#include "turn/angle_velocity_entry.h"
void editAngleOrVelocity() {}
