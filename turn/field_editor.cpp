// The field editor.
#include "turn/field_editor.h"
void editField(int16_t, int16_t, int16_t, int16_t, std::string&, int16_t) {}
