// Figures of network games on loopback, for scripts/net-bench.sh (not a test): games with
// random cuts, stalls and restarts of the guest through the fault-making proxy, checked
// against the same games without faults; then, at a one-way delay of 0, 50 and 150 ms, the
// follower's lag, the hand-over stall, the bytes each way and the batches of keys beside
// the heartbeats; then how long a guest or a host started again, or a watcher who joins
// late, takes to replay the game so far.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "net_program.h"
#include "net_proxy.h"
#include "platform/net_protocol.h"

namespace {

using net_programs::keyLines;
using net_programs::Program;
using net_programs::readFile;


void sleepSeconds(double s)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

// Spreads n seconds over the minutes and seconds of a time in the hour of eleven: 75 gives
// 11:01:15.00. The minutes wrap at 60, so 3600 gives the same time as 0.
std::string timeOfGame(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "11:%02d:%02d.00", n / 60 % 60, n % 60);
    return text;
}

struct Side {
    std::string name;
    std::vector<std::string> args;
};

// Port 0 lets the system choose a free port, so the real one is known only from the invitation the
// host prints; callers read it with firstLine() before they start anyone else. The recording's
// name comes from `name`, which keeps two hosts in one folder apart.
std::vector<std::string> hostArgs(const TempDir& dir, const std::string& name, const std::string& time, int idle)
{
    std::filesystem::create_directories(dir.file(name + "-dir"));
    return {"--dir", dir.file(name + "-dir"), "--host", "127.0.0.1:0", "--keys", "Enter", "--idle", std::to_string(idle),
            "--opponent", "red", "--time", time, "--record", dir.file(name + ".kess2")};
}

// Takes no start time, unlike hostArgs: the two sides are tied together by the invitation alone. A
// guest started again needs a new `name`, or it would write to the recording of the one before.
std::vector<std::string> guestArgs(const TempDir& dir, const std::string& name, const std::string& invitation, int idle)
{
    return {"--join", invitation, "--opponent", "green", "--idle", std::to_string(idle), "--record", dir.file(name + ".kess2")};
}

// Gives 0 for an invitation that does not parse. That cannot be mistaken for a real port, since
// parseInvitation refuses port 0.
int invitationPort(const std::string& invitation)
{
    std::string why;
    auto parsed = parseInvitation(invitation, why);
    return parsed ? parsed->port : 0;
}

// Part one: games with random faults, each against the same game without them.
void faultyGames(int games, unsigned seed)
{
    // The same seed draws the same sequence of faults, but the programs run in real time, so a
    // fault may fall at another poll of the game from one run to the next.
    std::mt19937 random(seed);
    auto between = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    int identical = 0, cuts = 0, holds = 0, restarts = 0;
    for (int g = 0; g < games; ++g) {
        TempDir dir;
        // Both runs of a game get this same time, without which their key lines could not be
        // compared. Seven seconds apart, game 9 starts at 63 seconds, 11:01:03.00.
        const std::string time = timeOfGame(7 * g);
        {
            // The game without faults runs to its end inside this block, before the other one
            // starts. firstLine() waits for the host's invitation, so the guest is not started
            // before there is something to join.
            Program host(dir, "base-h", hostArgs(dir, "base-h", time, 200));
            Program guest(dir, "base-g", guestArgs(dir, "base-g", host.firstLine(), 200));
            guest.wait();
            host.wait();
        }
        Program host(dir, "h", hostArgs(dir, "h", time, 200));
        const std::string invitation = host.firstLine();
        // The proxy stands in front of the host's real port and the guest gets an invitation that
        // leads through it, so cuts and holds strike the link while both programs keep running.
        FaultProxy proxy(invitationPort(invitation));
        // Held by pointer because a Program kills its child when destroyed: if the vector copied
        // Programs as it grew, destroying the old copy would kill a guest still playing.
        std::vector<std::unique_ptr<Program>> guests;
        guests.push_back(std::make_unique<Program>(dir, "g0", guestArgs(dir, "g0", proxy.through(invitation), 200)));
        const bool restart = between(0, 1) < 0.3;
        // Drawn even when there will be no restart, so that the choice does not shift the random
        // numbers that follow.
        const double restartAt = between(0.2, 0.8);
        double now = 0;
        for (int fault = 0; fault < 3; ++fault) {
            const double at = between(0.05, 0.4);
            sleepSeconds(at);
            now += at;
            // `now` adds up the waits before the faults, not the length of the stalls. With waits
            // of 0.2, 0.3 and 0.1 s and restartAt at 0.45, the restart comes at the second fault,
            // where now is 0.5. If the waits never add up to restartAt, no guest is restarted; the
            // size test allows one restart a game.
            if (restart && now >= restartAt && guests.size() == 1) {
                guests.back()->signal(SIGKILL);
                guests.back()->wait();
                guests.push_back(std::make_unique<Program>(dir, "g1", guestArgs(dir, "g1", proxy.through(invitation), 200)));
                ++restarts;
            } else if (between(0, 1) < 0.5) {
                proxy.cut();
                ++cuts;
            } else {
                proxy.hold(true);
                sleepSeconds(between(0.1, 0.5));
                proxy.hold(false);
                ++holds;
            }
        }
        const int guestStatus = guests.back()->wait();
        const int hostStatus = host.wait();
        const std::string h = keyLines(readFile(dir.file("h.kess2")));
        const std::string last = keyLines(readFile(dir.file("g" + std::to_string(guests.size() - 1) + ".kess2")));
        // The guest is compared with the host, and the host with the game without faults, which
        // ties all three together. keyLines drops the comment lines first, since the network
        // figures written there differ between runs.
        const bool same = hostStatus == 2 && guestStatus == 2 && h == last && h == keyLines(readFile(dir.file("base-h.kess2")));
        identical += same ? 1 : 0;
        if (!same) {
            std::string why = guests.back()->errors() + host.errors();
            // Joins the errors into one line, so that the whole report stays behind its leading #
            // in the output.
            std::replace(why.begin(), why.end(), '\n', ' ');
            std::printf("# game %d (%s) went another way: host %d, guest %d: %s\n", g, time.c_str(), hostStatus,
                        guestStatus, why.substr(0, 400).c_str());
        }
    }
    std::printf("%d games with random faults (%d cuts, %d stalls, %d guests killed and started again): "
                "%d of %d identical on both sides and to the game without faults\n",
                games, cuts, holds, restarts, identical, games);
}

// One word has many entries. A multimap keeps entries of equal key in the order they were
// inserted, here the order of the trace file, and the searches for a first time below rely on
// that.
struct Trace {
    std::multimap<std::string, std::pair<int64_t, double>> lines;   // what -> (poll, seconds)
};

// Reads up to the first line that does not fit the form. A file that is not there gives an empty
// trace, which the callers then see as no samples.
Trace readTrace(const std::string& path)
{
    Trace t;
    std::ifstream in(path);
    std::string what;
    int64_t poll;
    double seconds;
    while (in >> what >> poll >> seconds)
        t.lines.insert({what, {poll, seconds}});
    return t;
}

// Picks the nearest sample and does not interpolate: for 20 values and q = 0.95, 0.95 * 19 + 0.5 =
// 18.55 gives index 18. The empty case must leave first, because size() - 1 would wrap round. The
// vector is taken by value since it gets sorted.
double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

// The follower's lag: from the owner's batch up to a horizon to the follower's poll there.
std::vector<double> lags(const Trace& owner, const Trace& follower)
{
    // emplace leaves an existing entry alone, so a horizon sent more than once keeps its earliest
    // time.
    std::map<int64_t, double> sent;   // horizon -> first time sent
    auto range = owner.lines.equal_range("sent");
    for (auto it = range.first; it != range.second; ++it)
        sent.emplace(it->second.first, it->second.second);
    std::vector<double> out;
    range = follower.lines.equal_range("took");
    for (auto it = range.first; it != range.second; ++it) {
        // Finds the first batch that reaches this poll. With horizon 10 sent at 1.00 s and 20 at
        // 1.20 s, a follower at poll 15 at 1.23 s had to wait for the second, a lag of 0.03 s.
        // Polls past the last horizon sent give no sample.
        auto batch = sent.lower_bound(it->second.first);
        if (batch != sent.end())
            out.push_back(std::max(0.0, it->second.second - batch->second));
    }
    return out;
}

std::string statsLine(const std::string& recording)
{
    const size_t at = recording.find("# network: ");
    size_t stats = recording.find(" batches of keys and ");
    if (at == std::string::npos || stats == std::string::npos)
        return "";
    // A recording may hold several network lines, so this goes back from the wanted words to the
    // start of their own line. The 11 is the length of the "# network: " prefix, which is left out
    // of the result.
    stats = recording.rfind("# network: ", stats);
    return recording.substr(stats + 11, recording.find('\n', stats) - stats - 11);
}

double endSeconds(const std::string& recording)
{
    // The newline in the pattern makes it match at the start of a line only, and rfind takes the
    // last such line. Without one the result is 0, which delays() raises to one second before it
    // divides.
    const size_t at = recording.rfind("\nend ");
    if (at == std::string::npos)
        return 0;
    std::istringstream in(recording.substr(at + 5));
    int64_t polls;
    double seconds = 0;
    in >> polls >> seconds;
    return seconds;
}

// Part two: one game at each delay.
void delays()
{
    std::printf("\none-way delay | follower lag median / p95 | hand-over stall median / p95 (hand-overs) | bytes a minute host->guest / guest->host | batches of keys / heartbeats (host, guest)\n");
    for (double delay : {0.0, 0.05, 0.15}) {
        TempDir dir;
        const std::string time = timeOfGame(0);
        Program host(dir, "h", hostArgs(dir, "h", time, 120), {"KESS_NET_BENCH_TRACE=" + dir.file("h.trace")});
        const std::string invitation = host.firstLine();
        FaultProxy proxy(invitationPort(invitation));
        // Set before the guest starts, so that its joining is delayed as well as the play.
        proxy.setDelay(delay);
        Program guest(dir, "g", guestArgs(dir, "g", proxy.through(invitation), 120),
                      {"KESS_NET_BENCH_TRACE=" + dir.file("g.trace")});
        guest.wait();
        host.wait();
        // Read only after both programs have ended, when their traces are complete.
        const Trace h = readTrace(dir.file("h.trace")), g = readTrace(dir.file("g.trace"));
        // The keyboard changes hands, so each side is the owner for part of the game and the
        // follower for the rest; both directions go into one set of samples.
        std::vector<double> lag = lags(h, g), back = lags(g, h);
        lag.insert(lag.end(), back.begin(), back.end());
        // The hand-over stall: from a side's pass to its first key from the new owner (a
        // round trip), and the new owner's own wait for the keyboard.
        std::vector<double> stalls;
        for (const Trace* t : {&h, &g}) {
            std::map<int64_t, double> took;
            auto range = t->lines.equal_range("took");
            for (auto it = range.first; it != range.second; ++it)
                took.emplace(it->second.first, it->second.second);
            range = t->lines.equal_range("pass");
            for (auto it = range.first; it != range.second; ++it) {
                // Strictly after the pass: for a pass at poll 40 and keys taken at 40 and 43, the
                // stall runs to 43. A pass with no later key, as at the end of a game, adds no
                // sample.
                auto next = took.upper_bound(it->second.first);
                if (next != took.end())
                    stalls.push_back(std::max(0.0, next->second - it->second.second));
            }
        }
        const std::string hr = readFile(dir.file("h.kess2")), gr = readFile(dir.file("g.kess2"));
        const double minutes = std::max(endSeconds(hr), 1.0) / 60;
        std::printf("%10.0f ms | %7.1f / %6.1f ms | %9.1f / %6.1f ms (%zu) | %9.0f / %6.0f | %s; %s\n", delay * 1000,
                    1000 * quantile(lag, 0.5), 1000 * quantile(lag, 0.95), 1000 * quantile(stalls, 0.5),
                    1000 * quantile(stalls, 0.95), stalls.size(), double(proxy.bytes(1)) / minutes,
                    double(proxy.bytes(0)) / minutes, statsLine(hr).c_str(), statsLine(gr).c_str());
    }
    std::printf("latency added per key for the owner: none (the owner's keys take effect at the poll they are typed;\n"
                "its batches go out after the poll, and it waits only at a hand-over: the stall above)\n");
}

// Part three: a side that comes into a long game after `after` seconds of it (the guest or
// the host killed and started again, or a watcher who joins late): how long it takes to be
// live, replaying the game so far at full speed.
void comingIn()
{
    std::printf("\nwho comes in | after | game so far | time to live (replayed at full speed)\n");
    for (const std::string who : {"guest started again", "host started again", "watcher joining late"}) {
        for (double after : {0.3, 1.0, 2.0}) {
            TempDir dir;
            const std::string trace = "KESS_NET_BENCH_TRACE=" + dir.file("in.trace");
            std::vector<std::string> firstHost = hostArgs(dir, "h", timeOfGame(14), 1200);
            // Declared out here so that programs started inside the branches live on until they
            // are waited for. They are destroyed before `dir`, so none still runs when its folder
            // goes.
            std::optional<Program> host, guest, watcher;
            host.emplace(dir, "h", firstHost);
            const std::string invitation = host->firstLine();
            if (who[0] == 'g') {
                // This first guest is killed and reaped before its successor starts, and records
                // under another name.
                Program first(dir, "first", guestArgs(dir, "first", invitation, 1200));
                sleepSeconds(after);
                first.signal(SIGKILL);
                first.wait();
            } else {
                guest.emplace(dir, "g", guestArgs(dir, "g", invitation, 1200));
                sleepSeconds(after);
            }
            if (who[0] == 'h') {
                host->signal(SIGKILL);
                host->wait();
                // The guest still running knows the host by the port in its invitation, so the new
                // host must listen on that port and not on a fresh one chosen for port 0.
                std::replace(firstHost.begin(), firstHost.end(), std::string("127.0.0.1:0"),
                             "127.0.0.1:" + std::to_string(invitationPort(invitation)));
            }
            // Read just before the launch, so the start of the process counts in the figure. The
            // trace's seconds are subtracted from this, so they must come from the same steady
            // clock.
            const double started = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            if (who[0] == 'g')
                guest.emplace(dir, "g", guestArgs(dir, "g", invitation, 1200), std::vector<std::string>{trace});
            else if (who[0] == 'h')
                host.emplace(dir, "h2", firstHost, std::vector<std::string>{trace});
            else
                watcher.emplace(dir, "w", std::vector<std::string>{"--watch", invitation}, std::vector<std::string>{trace});
            for (std::optional<Program>* p : {&watcher, &guest, &host})
                if (p->has_value())
                    (*p)->wait();
            const Trace t = readTrace(dir.file("in.trace"));
            auto live = t.lines.find("live");
            if (live == t.lines.end()) {
                std::printf("%20s | %4.1f s | (no replay: it came in before any key)\n", who.c_str(), after);
                continue;
            }
            // Polls are turned into seconds of play at 91 a second: 910 polls are shown as 10.0 s.
            std::printf("%20s | %4.1f s | %8.1f s of play (%lld polls) | %.3f s\n", who.c_str(), after,
                        double(live->second.first) / 91.0, (long long)live->second.first, live->second.second - started);
        }
    }
}

}  // namespace

// Options are read in pairs: a last one without its value is ignored, and so is an unknown pair.
// The exit status is 0 whatever the games did; a game that went another way shows only in the
// printed lines.
int main(int argc, char** argv)
{
    int games = 10;
    unsigned seed = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--games")
            games = std::atoi(argv[i + 1]);
        else if (std::string(argv[i]) == "--seed")
            seed = unsigned(std::atoi(argv[i + 1]));
    }
    faultyGames(games, seed);
    delays();
    comingIn();
    return 0;
}
