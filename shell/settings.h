// The settings file: the four calibrated values, one number per line.
#pragma once

// The name a save writes; a load finds the file whatever the case of its name.
constexpr const char* settingsFileName = "KESSMAR2.DAT";

void saveSettings();
void loadSettings();
