// The settings file: the four calibrated values, one number per line.
#pragma once

void saveSettings();
void loadSettings();
