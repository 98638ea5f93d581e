// Tests: help_screen (to be written).
#include "tests/test_support.h"
