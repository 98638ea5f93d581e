// Drawing the field.
#include "playfield/field.h"
void drawField() {}
void drawStarfield() {}
