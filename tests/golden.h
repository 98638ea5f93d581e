// Golden files: the screen compared exactly with a PNG, and text or bytes compared with
// a file. On a mismatch (or a missing golden file) the actual one is written beside it
// as NAME-ACTUAL.EXT; with KESS_UPDATE_GOLDEN=1 in the environment the golden file is
// (re)written instead.
#pragma once
#include <string>

// Empty when the screen matches tests/golden/NAME.png, else what differs.
std::string compareWithGolden(const std::string& name);
// The same for any PNG path.
std::string compareScreenWith(const std::string& pngPath);
// Empty when the file holds exactly these bytes, else what differs.
std::string compareBytesWith(const std::string& path, const std::string& actual);
// NAME-ACTUAL.EXT beside NAME.EXT.
std::string actualPath(const std::string& path);
