// Tests: title_picture (to be written).
#include "tests/test_support.h"
