// A and V: editing the angle or velocity of the player on turn.
#pragma once
#include <string>

void editAngleOrVelocity();
// The text the field editor opens with for a value: the value as printNumber writes it,
// without the sign blank and the trailing blank.
std::string initialText(float value);
