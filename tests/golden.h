// Golden images: the screen compared exactly with tests/golden/NAME.png; on a mismatch
// (or a missing golden image) the actual screen is written beside it as NAME-ACTUAL.png.
#pragma once
#include <string>

// Empty when the screen matches, else what differs. With KESS_UPDATE_GOLDEN=1 in the
// environment the golden image is (re)written instead.
std::string compareWithGolden(const std::string& name);
