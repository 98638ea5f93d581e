// A network game's session: link first, then the run with network play, then goodbye.
#include "hosts/common/net_session.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "hosts/common/player_folder.h"
#include "platform/files.h"
#include "platform/net_play.h"
#include "platform/replay.h"
#include "platform/sha256.h"
#include "opponent/opponent.h"
#include "playfield/game_state.h"
#include "shell/replay_files.h"
#include "shell/title_picture.h"

namespace fs = std::filesystem;

NetSide netPollOwner()
{
    if (game.turn == "R")
        return NetSide::Host;
    if (game.turn == "G")
        return NetSide::Guest;
    return NetSide::Host;
}

std::string netGameBytes()
{
    std::string bytes;
    auto add = [&](const auto& value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
    // A text's length as 8 bytes on every machine (the page's size_t has 4).
    auto addText = [&](const std::string& text) {
        add(uint64_t(text.size()));
        bytes += text;
    };
    const GameState& g = game;
    add(g.checkRow), add(g.overlapFound), addText(g.lastKey), addText(g.turn), add(g.planetCount);
    add(g.roundOver), add(g.entryResult), add(g.soundOn), add(g.redAngle), add(g.redVelocity);
    add(g.redX), add(g.redY), add(g.redHits), add(g.pi), add(g.greenAngle), add(g.greenVelocity);
    add(g.greenX), add(g.greenY), add(g.greenHits), add(g.shotSpeed), add(g.shotAngle);
    add(g.bearingOn), add(g.bearingShownAngle), add(g.maxPlanets), add(g.calibrating);
    add(g.stepDivisorBase), add(g.loopsPerTick), add(g.stepDivisorPerPlanet);
    for (const PlanetRow& row : planetTable)
        add(row.unused), add(row.density), add(row.size), add(row.centreX), add(row.centreY),
            add(row.offsetAngle), add(row.distance), add(row.pull), add(row.pullY), add(row.pullX);
    for (const BoxRow& row : boxTable)
        add(row.unused), add(row.left), add(row.right), add(row.top), add(row.bottom);
    return bytes;
}

namespace {

// A hosted game, kept while it runs: its first line, then the invitation, then the game's
// header as the protocol writes one, sealed with the invitation's secret (a file cut short
// or changed by hand does not read).
constexpr const char* hostedGameFirstLine = "kessomar2 hosted game 1";
constexpr const char* hostedGameContext = "hosted game";

// The file of the game hosted at ADDRESS:PORT in the player's folder ("" when there is
// no such folder).
std::string hostedGamePath(const std::string& address, int port)
{
    const std::string folder = playerDataFolder();
    if (folder.empty())
        return "";
    std::string name = address;
    for (char& c : name)
        if (!std::isalnum((unsigned char)c) && c != '.')
            c = '_';
    return (fs::path(folder) / "hosted" / (name + "-" + std::to_string(port))).string();
}

// The file's bytes, or "" for one larger than `limit` (or none).
std::string readSmallFile(const std::string& path, uintmax_t limit)
{
    std::error_code ec;
    if (fs::file_size(path, ec) > limit || ec)
        return "";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The invitation and header a hosted game's file holds; false with why.
bool readHostedGame(const std::string& text, Invitation& invitation, NetMessage& header, std::string& why)
{
    const size_t first = text.find('\n'), second = first == std::string::npos ? first : text.find('\n', first + 1);
    if (second == std::string::npos || text.compare(0, first, hostedGameFirstLine) != 0) {
        why = "it is not a hosted game of this program";
        return false;
    }
    std::optional<Invitation> parsed = parseInvitation(text.substr(first + 1, second - first - 1), why);
    if (!parsed)
        return false;
    NetDecode d = decodeNetMessage(text.substr(second + 1), parsed->secret, hostedGameContext);
    if (!d.message || d.message->kind != NetKind::Header) {
        why = "its game does not read (" + (d.message ? std::string("not a header") : d.error) + ")";
        return false;
    }
    invitation = *parsed;
    header = *d.message;
    return true;
}

// Writes the file whole or not at all, readable by the player alone (it holds the secret).
bool writePrivateFile(const std::string& path, const std::string& text, std::string& why)
{
    std::error_code ec;
    const fs::path folder = fs::path(path).parent_path();
    fs::create_directories(folder, ec);
    const std::string part = path + ".part";
#ifdef _WIN32
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            why = "cannot write " + part;
            return false;
        }
    }
#else
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    ::unlink(part.c_str());
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    bool written = fd >= 0;
    for (size_t at = 0; written && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        written = n > 0;
        at += written ? size_t(n) : 0;
    }
    if (fd >= 0 && ::close(fd) != 0)
        written = false;
    if (!written) {
        why = "cannot write " + part + ": " + std::strerror(errno);
        ::unlink(part.c_str());
        return false;
    }
#endif
    fs::rename(part, path, ec);
    if (ec) {
        why = "cannot write " + path + ": " + ec.message();
        fs::remove(part, ec);
        return false;
    }
    return true;
}

// The match hosted through a relay's nodes, kept while it runs: its first line, then the
// invite code (the header is the match's first message on the relay). The file is named
// from the nodes as --relay gives them, not from the code.
constexpr const char* hostedRelayFirstLine = "kessomar2 hosted relay match 1";

std::string hostedRelayPath(const std::string& nodes)
{
    const std::string folder = playerDataFolder();
    return folder.empty() ? "" : (fs::path(folder) / "hosted" / ("relay-" + sha256Hex(nodes).substr(0, 16))).string();
}

// The code a kept relay match holds, or "" with why.
std::string readHostedRelay(const std::string& text, std::string& why)
{
    const size_t first = text.find('\n'), second = first == std::string::npos ? first : text.find('\n', first + 1);
    if (second == std::string::npos || text.compare(0, first, hostedRelayFirstLine) != 0) {
        why = "it is not a relay match hosted by this program";
        return "";
    }
    return text.substr(first + 1, second - first - 1);
}

// The host's title picture in the game's (fresh) folder, in place of any there.
bool placeTitlePicture(const std::string& picture, std::string& why)
{
    std::error_code ec;
    const std::string there = findFileIgnoringCase(gameFolder(), titlePictureName);
    if (!there.empty())
        fs::remove(there, ec);
    const std::string path = (fs::path(gameFolder()) / titlePictureName).string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << picture;
    if (!out.flush()) {
        why = "cannot write the host's title picture to " + path;
        return false;
    }
    return true;
}

}  // namespace

void NetSession::forgetHostedGame()
{
    std::error_code ec;
    if (!hostedFile.empty())
        fs::remove(hostedFile, ec);
    hostedFile.clear();
}

// Holds the lock beside a kept relay match for this program's life: one program at a time
// hosts through the same nodes with a match kept for a restart.
bool NetSession::lockHostedRelay(const std::string& path)
{
#ifndef _WIN32
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    fs::permissions(fs::path(path).parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    hostedLock = ::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (hostedLock >= 0 && ::flock(hostedLock, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (hostedLock >= 0)
        ::close(hostedLock);
    hostedLock = -1;
    return false;
#else
    (void)path;
    return true;
#endif
}

// Hosts through the relay, taking up the match this player hosted through the same nodes
// when there is one (a program killed or crashed in it, started again with the same
// --relay): its code from the player's folder, where only the player may read it.
bool NetSession::hostRelay(const RelayAccess& access, std::string& why)
{
    std::string kept = hostedRelayPath(options.relay);
    if (!kept.empty() && !lockHostedRelay(kept)) {
        tell("another program of this player hosts through this relay: a restart cannot take this match up");
        kept.clear();
    }
    std::error_code ec;
    if (!kept.empty() && fs::exists(kept, ec)) {
        std::string problem;
        const std::string code = readHostedRelay(readSmallFile(kept, 256), problem);
        NetMessage header;
        if (!code.empty())
            link = RelayLink::resume(access, code, waitSeconds, header, problem);
        if (link) {
            resumed = true;
            hostedFile = kept;
            guestStart = header.start;
            hostProgram = header.program;
            tell("taking up the match this host was playing, with the code as before (remove " + kept +
                 " to host a new one)");
            return true;
        }
        tell("the match kept in " + kept + " is not taken up: " + problem);
    }
    link = RelayLink::host(access, RelayLimits{}, why);
    if (!link)
        return false;
    std::string problem;
    const std::string keptText = std::string(hostedRelayFirstLine) + "\n" + link->invitation() + "\n";
    if (!kept.empty() && !writePrivateFile(kept, keptText, problem))
        tell("a restart of this program cannot take the match up: " + problem);
    else
        hostedFile = kept;
    return true;
}

// Listens, taking up the game this host kept for ADDRESS:PORT when there is one (a program
// that was killed or crashed in it, started again with the same --host).
bool NetSession::connectHost(std::string& why)
{
    std::string address;
    int port = 0;
    if (!parseListenAddress(options.where, address, port, why))
        return false;
    std::optional<Invitation> again;
    NetMessage kept;
    const std::string keptPath = port == 0 ? "" : hostedGamePath(address, port);
    std::error_code ec;
    if (!keptPath.empty() && fs::exists(keptPath, ec)) {
        Invitation invitation;
        std::string problem;
        if (!readHostedGame(readSmallFile(keptPath, netLargestMessage + 1024), invitation, kept, problem))
            tell("the game kept in " + keptPath + " is not taken up: " + problem);
        else if (kept.program != programVersion())
            tell("the game kept in " + keptPath + " is of version " + kept.program + ": not taken up");
        else
            again = invitation;
    }
    std::unique_ptr<NetLink> listening = NetLink::listen(address, port, why, again ? &*again : nullptr);
    if (!listening)
        return false;
    direct = listening.get();
    link = std::move(listening);
    std::string unused;
    std::optional<Invitation> invitation = parseInvitation(link->invitation(), unused);
    hostedFile = invitation ? hostedGamePath(address, invitation->port) : "";
    if (again) {
        resumed = true;
        guestStart = kept.start;
        hostProgram = kept.program;
        tell("taking up the game this host was playing, with the invitation as before (remove " + keptPath +
             " to host a new game)");
    }
    return true;
}

// The relay's nodes, and its key from the file KESS_RELAY_KEY names (never the command line).
bool NetSession::connectRelay(NetMessage& header, std::string& why)
{
    RelayAccess access;
    if (!parseRelayUrls(options.relay, access, why))
        return false;
    const char* keyFile = std::getenv("KESS_RELAY_KEY");
    if (keyFile && !readRelayKey(keyFile, access, why))
        return false;
    if (options.mode == NetOptions::Host)
        return hostRelay(access, why);
    link = RelayLink::join(access, options.where, options.mode == NetOptions::Watch ? NetSide::Watcher : NetSide::Guest,
                           waitSeconds, header, why);
    return link != nullptr;
}

bool NetSession::connect(std::string& why)
{
    NetMessage header;
    if (!options.relay.empty()) {
        if (!connectRelay(header, why))
            return false;
    } else if (options.mode == NetOptions::Host) {
        if (!connectHost(why))
            return false;
    } else {
        std::optional<Invitation> invitation = parseInvitation(options.where, why);
        if (!invitation)
            return false;
        std::unique_ptr<NetLink> joined = NetLink::join(
            *invitation, options.mode == NetOptions::Watch ? NetSide::Watcher : NetSide::Guest, waitSeconds, header, why);
        direct = joined.get();
        link = std::move(joined);
    }
    if (!link)
        return false;
    link->notice = [this](const std::string& text) { tell(text); };
    if (options.mode != NetOptions::Host) {
        guestStart = header.start;
        hostProgram = header.program;
    }
    return true;
}

bool NetSession::begin(SessionHost& host, const SessionPlan& plan, std::string& why)
{
    const ReplayStart here = replayStartHere(host.timeOfDayAtStart());
    NetPlay play;
    play.port = link.get();
    if (options.mode == NetOptions::Host) {
        // Taken up again, the game plays from the start it kept (the session put its
        // settings in place); a fresh one is kept until it ends, for a restart.
        if (resumed && here.titleSha256 != guestStart->titleSha256) {
            forgetHostedGame();
            why = "the title picture is another one than when this game began: the game cannot be taken up";
            return false;
        }
        std::string problem;
        if (!resumed && !hostedFile.empty() && direct) {
            NetMessage header;
            header.kind = NetKind::Header;
            header.program = programVersion();
            header.start = here;
            std::optional<Invitation> invitation = parseInvitation(link->invitation(), problem);
            if (!invitation ||
                !writePrivateFile(hostedFile,
                                  std::string(hostedGameFirstLine) + "\n" + link->invitation() + "\n" +
                                      encodeNetMessage(header, invitation->secret, hostedGameContext),
                                  problem)) {
                tell("a restart of this program cannot take the game up: " + problem);
                hostedFile.clear();
            }
        }
        if (say)
            say(resumed ? "network: waiting for the other player to come back" : "network: waiting for the other player");
        if (direct)
            direct->titlePicture = [] {
                const std::string picture = titlePictureHere();
                return picture.size() > size_t(largestTitlePicture) ? std::string() : picture;
            };
        if (!link->waitForGuest(here, waitSeconds, why)) {
            forgetHostedGame();
            return false;
        }
        play.self = NetSide::Host;
        play.resumed = resumed;
    } else {
        // The settings file is in place (the session put the host's there). Another title
        // picture would give other ships: the host sends its own, to play with here.
        if (!guestStart->titleSha256.empty() && here.titleSha256 != guestStart->titleSha256) {
            std::string picture;
            if (!direct) {
                why = "the host's title picture is another one than this program's: the ships would differ";
                return false;
            }
            if (!direct->fetchTitlePicture(waitSeconds, picture, why))
                return false;
            if (sha256Hex(picture) != guestStart->titleSha256) {
                why = "the title picture the host sent is not the one its game began with";
                return false;
            }
            if (!placeTitlePicture(picture, why))
                return false;
            tell("this program's title picture is another one than the host's: playing with the host's");
        }
        play.self = options.mode == NetOptions::Watch ? NetSide::Watcher : NetSide::Guest;
    }
    play.pollOwner = netPollOwner;
    play.gameBytes = netGameBytes;
    play.keysWaitForTurn = host.joinNetworkGame();
    play.graceSeconds = options.graceSeconds;
    play.whenGone = options.whenGone;
    // The computer takes the side of a player who left, beside the sides it played here.
    play.computerTakesOver = [sides = plan.opponent, level = plan.level](NetSide other) {
        const int taken = int(sides) | (other == NetSide::Host ? int(OpponentSides::Red) : int(OpponentSides::Green));
        startOpponent(OpponentSides(taken), level);
    };
    play.notice = [this](const std::string& text) { tell(text); };
    // Tests only: one side's game is made to go apart at this poll.
    if (const char* poll = std::getenv("KESS_NET_TEST_DESYNC_POLL"))
        play.disturbAtPoll = std::atoll(poll);
    // Benchmarks only: when keys went and came, for scripts/net-bench.sh.
    if (const char* trace = std::getenv("KESS_NET_BENCH_TRACE"))
        play.tracePath = trace;
    // Benchmarks only: the heartbeat's interval in polls, for scripts/relay-load.sh.
    if (const char* polls = std::getenv("KESS_NET_BENCH_HEARTBEAT_POLLS"))
        play.heartbeatPolls = std::clamp<int64_t>(std::atoll(polls), 0, 91);
    play.recordingNote = std::string("network game: this side is the ") + netSideName(play.self) +
                         (options.mode == NetOptions::Host ? ""
                          : !options.relay.empty() ? ", through a relay"
                                  : ", with the host at " + options.where.substr(0, options.where.find('#')));
    startNetPlay(play, options.mode == NetOptions::Host && !resumed ? here : *guestStart,
                 options.mode == NetOptions::Host && !resumed ? std::string(programVersion()) : hostProgram);
    return true;
}

void NetSession::finish(SessionHost& host, bool& gameEnded, SessionResult& result)
{
    const std::optional<NetStop> stop = netStopped();
    if (stop) {
        gameEnded = false;
        if (stop->failed) {
            result.status = ExitFailed;
            result.error = stop->why;
        } else {
            result.status = ExitStopped;
            tell(stop->why);
        }
    }
    if (link)
        finishNetPlay({replayPolls(), host.virtualTime, gameEnded}, 30);
    // The game is over: there is nothing for a restart to take up.
    forgetHostedGame();
}

void NetSession::tell(const std::string& text) const
{
    if (say)
        say("network: " + text);
}
