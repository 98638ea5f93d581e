// The screenshot key of the windows: the frame as kessomar2-NNNN.png in the game's folder,
// numbered on from the last one saved, never over a file already there.
#pragma once
#include <cstdint>
#include <string>

// Saves the 640 x 480 frame under the first free number after lastNumber (which it moves
// on); the file's name, or "" when none could be saved.
std::string saveNumberedScreenshot(const uint32_t* frame, int& lastNumber);
