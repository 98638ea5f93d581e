// Building a random field.
#include "playfield/field.h"
void showField(int16_t) {}
void checkPlacement() {}
void buildField() {}
