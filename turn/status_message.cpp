// Status messages.
#include "turn/status_message.h"
void showStatusMessage(int16_t) {}
