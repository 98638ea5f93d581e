// The state dump of the headless host: the game state as JSON, for --state and the tests.
#pragma once
#include <string>

// Every GameState field under its own name, the tables and the virtual time.
std::string stateJson(double virtualTime);
