// What both windows' mains do, around their own host: the command line, the session's
// plan, the recording in the player's folder (a watched replay's only from the moment
// the player takes over at its end), the kept choices, the run and its fatal end.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/window_host.h"

struct WindowProgram {
    // The host of a run whose clock starts at timeOfDay (nothing: the local time of day).
    std::function<std::unique_ptr<WindowHost>(std::optional<double> timeOfDay)> makeHost;
    // The folder of the running program ("" when unknown), for the data folder beside it.
    std::function<std::string(WindowHost&)> programFolder;
    // After a run that ended with a fatal message: the message in a dialog, and why.
    std::function<void(WindowHost&)> explainFatalEnd;
    // A fatal problem outside the run, in a dialog.
    void (*showFatalDialog)(const std::string& text) = nullptr;
};

// The whole program for the command line's arguments; its exit status.
int runWindowProgram(const std::vector<std::string>& arguments, const WindowProgram& program);
