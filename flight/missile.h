// One shot of the player on turn, under the pull of the planets.
#pragma once

void flyMissile();
