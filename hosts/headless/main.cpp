// kessomar2-headless: the game on a virtual clock, driven by a key script or a replay,
// writing screenshots, state dumps, a tone log, replays and animated pictures.
#include <cstdio>
#include <string>
#include <vector>

#include "hosts/common/net_session.h"
#include "hosts/headless/headless_options.h"
#include "hosts/headless/headless_run.h"
#include "kessomar2_version.h"
#include "platform/data_folder.h"

namespace {

int failure(int status, const std::string& why)
{
    std::fprintf(stderr, "kessomar2-headless: %s\n", why.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    HeadlessCommandLine line = parseHeadlessCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!line.error.empty()) {
        std::fprintf(stderr, "kessomar2-headless: %s\n%s", line.error.c_str(), headlessUsage().c_str());
        return ExitUsage;
    }
    if (line.session.action == SessionOptions::Help) {
        std::fputs(headlessUsage().c_str(), stdout);
        return ExitEnded;
    }
    if (line.session.action == SessionOptions::Version) {
        std::printf("kessomar2-headless %s\n", kessVersion);
        return ExitEnded;
    }
    if (std::string problem = checkHeadlessFiles(line); !problem.empty())
        return failure(ExitUsage, problem);

    HeadlessOptions& run = line.run;
    // The keys before the network: a key file that does not read is refused before anyone
    // is invited or dialled.
    KeyScriptParse script = readKeyScripts(run);
    if (!script.error.empty())
        return failure(ExitUsage, script.error);
    run.script = std::move(script.tokens);
    run.dataDir = dataFolderBeside(runningProgramFolder());
    run.keepTones = !run.tonesFile.empty();
    run.replayInTemporaryFolder = true;
    if (!line.session.replay.empty()) {
        ReplayParse parsed = loadReplay(line.session.replay);
        if (!parsed.error.empty())
            return failure(parsed.outOfMemory ? ExitFailed : ExitUsage, parsed.error);
        run.replay = parsed.replay;
    }

    // A network game: the link before the run; the guest plays in a fresh folder with the
    // host's settings and time of day, as a replay does.
    NetSession net(line.net);
    if (line.net.mode != NetOptions::None) {
        net.say = [](const std::string& text) { std::fprintf(stderr, "kessomar2-headless: %s\n", text.c_str()); };
        std::string why;
        if (!net.connect(why))
            return failure(ExitFailed, why);
        if (line.net.mode == NetOptions::Host) {
            // Alone on standard output, for whoever hands it on.
            std::printf("%s\n", net.invitation().c_str());
            std::fflush(stdout);
        }
        run.net = &net;
    }

    HeadlessResult result = runHeadless(run);
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "kessomar2-headless: %s\n", warning.c_str());
    if (!result.error.empty())
        std::fprintf(stderr, "kessomar2-headless: %s\n", result.error.c_str());
    return result.exitStatus;
}
