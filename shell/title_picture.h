// The title picture, its palette and the two ship images captured from it.
#pragma once

constexpr const char* titlePictureName = "KessMar2.gph";
constexpr long largestTitlePicture = 65531;

// The five palette entries the whole game relies on (the title generator uses them too).
void setTitlePalette();
void showTitlePicture();
