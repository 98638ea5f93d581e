// A second source of keys beside the host's keyboard (the computer opponent types
// through it): asked at every poll, after the host, with the key the host gave.
#pragma once
#include <functional>
#include <string>

using KeySource = std::function<std::string(const std::string& hostKey)>;

// An empty source (the default) hands the host's keys on as they are.
void setKeySource(KeySource source);
// The key a poll returns: the host's key as the source passes it on.
std::string sourcedKey(const std::string& hostKey);
