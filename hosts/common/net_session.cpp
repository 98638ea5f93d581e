// A network game's session: link first, then the run with network play, then goodbye.
#include "hosts/common/net_session.h"

#include <algorithm>
#include <cstdlib>

#include "platform/net_play.h"
#include "platform/replay.h"
#include "opponent/opponent.h"
#include "playfield/game_state.h"
#include "shell/replay_files.h"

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
    auto addText = [&](const std::string& text) {
        add(text.size());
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

// The relay's nodes, and its key from the file KESS_RELAY_KEY names (never the command line).
bool NetSession::connectRelay(std::string& why)
{
    RelayAccess access;
    if (!parseRelayUrls(options.relay, access, why))
        return false;
    const char* keyFile = std::getenv("KESS_RELAY_KEY");
    if (keyFile && !readRelayKey(keyFile, access, why))
        return false;
    if (options.mode == NetOptions::Host) {
        relay = RelayLink::host(access, RelayLimits{}, why);
    } else {
        NetMessage header;
        relay = RelayLink::join(access, options.where,
                                options.mode == NetOptions::Watch ? NetSide::Watcher : NetSide::Guest, waitSeconds, header,
                                why);
        if (relay) {
            guestStart = header.start;
            hostProgram = header.program;
        }
    }
    if (!relay)
        return false;
    relay->notice = [this](const std::string& text) {
        if (say)
            say("network: " + text);
    };
    return true;
}

bool NetSession::connect(std::string& why)
{
    if (!options.relay.empty())
        return connectRelay(why);
    auto tell = [this](const std::string& text) {
        if (say)
            say(text);
    };
    if (options.mode == NetOptions::Host) {
        std::string address;
        int port = 0;
        if (!parseListenAddress(options.where, address, port, why))
            return false;
        link = NetLink::listen(address, port, why);
        if (!link)
            return false;
        link->notice = [tell](const std::string& text) { tell("network: " + text); };
        return true;
    }
    std::optional<Invitation> invitation = parseInvitation(options.where, why);
    if (!invitation)
        return false;
    NetMessage header;
    link = NetLink::join(*invitation, options.mode == NetOptions::Watch ? NetSide::Watcher : NetSide::Guest,
                         waitSeconds, header, why);
    if (!link)
        return false;
    guestStart = header.start;
    hostProgram = header.program;
    return true;
}

bool NetSession::begin(SessionHost& host, const SessionPlan& plan, std::string& why)
{
    const ReplayStart here = replayStartHere(host.timeOfDayAtStart());
    NetPlay play;
    play.port = relay ? static_cast<NetPort*>(relay.get()) : link.get();
    if (options.mode == NetOptions::Host) {
        if (say)
            say("network: waiting for the other player");
        if (!(relay ? relay->waitForGuest(here, waitSeconds, why) : link->waitForGuest(here, waitSeconds, why)))
            return false;
        play.self = NetSide::Host;
    } else {
        // The settings file is in place (the session put the host's there).
        if (!guestStart->titleSha256.empty() && here.titleSha256 != guestStart->titleSha256) {
            why = "the host's title picture is another one than this program's: the ships would differ";
            return false;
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
    play.notice = [this](const std::string& text) {
        if (say)
            say("network: " + text);
    };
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
                          : relay ? ", through a relay"
                                  : ", with the host at " + options.where.substr(0, options.where.find('#')));
    startNetPlay(play, options.mode == NetOptions::Host ? here : *guestStart,
                 options.mode == NetOptions::Host ? std::string(programVersion()) : hostProgram);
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
            if (say)
                say("network: " + stop->why);
        }
    }
    if (link || relay)
        finishNetPlay({replayPolls(), host.virtualTime, gameEnded}, 30);
}
