// Key names as key scripts and replays write them: Enter, F1, a single character,
// char:N for any other character and scan:N for any other extended key.
#pragma once
#include <optional>
#include <string>

// The key string of a key name, or nothing when the name is not one.
std::optional<std::string> keyFromName(const std::string& name);
// The name of a key string, the one keyFromName reads back to it ("" for "").
std::string keyName(const std::string& key);
