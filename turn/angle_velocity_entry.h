// A and V: editing the angle or velocity of the player on turn.
#pragma once

void editAngleOrVelocity();
