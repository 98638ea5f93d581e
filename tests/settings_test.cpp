// Tests: settings (to be written).
#include "tests/test_support.h"
