// Fuzzes both programs' command lines: the input is the arguments, separated by NUL
// bytes. A command line either reads or says why not in one line of bounded length with
// no control characters, whatever values it holds; and a line that reads keeps the rules
// between the options (a replay brings its own time and keys, plays without the computer).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts/common/window_options.h"
#include "hosts/headless/headless_options.h"

namespace {

void checkMessage(const std::string& error)
{
    if (error.size() > 600)
        std::abort();
    for (char c : error)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size && arguments.size() <= 64; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += char(data[i]);
    }

    const HeadlessCommandLine headless = parseHeadlessCommandLine(arguments);
    checkMessage(headless.error);
    if (headless.error.empty() && headless.session.action == SessionOptions::Run) {
        const HeadlessOptions& run = headless.run;
        const bool replay = !headless.session.replay.empty();
        if (replay && (run.opponent != OpponentSides::None || !run.keys.empty() || !run.keysFile.empty()))
            std::abort();
        if (!(run.idle >= 0 && run.idle <= longestWait) || !(run.apngFrom < run.apngTo))
            std::abort();
    }

    const ParsedCommandLine window = parseCommandLine(arguments);
    checkMessage(window.error);
    if ((window.action == ParsedCommandLine::Bad) != !window.error.empty())
        std::abort();
    if (window.action == ParsedCommandLine::Run && !window.options.replay.empty() &&
        (window.options.timeOfDay || !window.options.keys.empty() || window.options.opponent != OpponentSides::None))
        std::abort();
    return 0;
}
