// The network link of the window and the headless program: WebSocket over TCP (Boost.Beast
// over Boost.Asio), driven from the game's own waits and polls, with no thread of its own.
// The host listens and takes one guest and any number of watchers; the guest and the
// watchers join with the invitation. A guest whose link drops dials again until it is back
// (the host takes a guest that holds the secret in place of the one before); so does a
// watcher, which then gets the log from where it has it.
#pragma once
#include <memory>
#include <string>

#include "hosts/common/session_link.h"

class NetLink : public SessionLink {
public:
    // Listens at ADDRESS:PORT (port 0: any free one) and makes the invitation's room and
    // secret, or takes those of `again` (a host started again in its game). Nothing on
    // failure, with why.
    static std::unique_ptr<NetLink> listen(const std::string& address, int port, std::string& why,
                                           const Invitation* again = nullptr);
    // Joins the game of an invitation as the guest or a watcher, waiting at most `seconds`
    // for the host's header: the start of its game and its program's version.
    static std::unique_ptr<NetLink> join(const Invitation& invitation, NetSide role, double seconds,
                                         NetMessage& header, std::string& why);
    ~NetLink() override;

    std::string invitation() const override;
    // Takes only a guest that holds the secret and runs this program; refused callers are
    // told why and said in notices.
    bool waitForGuest(const ReplayStart& start, double seconds, std::string& why) override;
    // Host: the title picture's bytes, sent to a caller whose own picture is another one.
    std::function<std::string()> titlePicture;
    // Guest, watcher: asks the host for its title picture and waits at most `seconds` for
    // it (what else comes meanwhile waits for the play). False with why.
    bool fetchTitlePicture(double seconds, std::string& picture, std::string& why);

    void send(const NetMessage& message, bool toPeer = true, bool toWatchers = true) override;
    std::optional<NetMessage> receive(double seconds) override;
    bool reconnected() override;
    std::string failure() const override;
    std::string down() const override;

    struct State;

private:
    NetLink();
    std::unique_ptr<State> state;
};

// ADDR:PORT or PORT, as --host takes it; the address is 0.0.0.0 (every interface of the
// machine, for a local network) when only a port is given.
bool parseListenAddress(const std::string& text, std::string& address, int& port, std::string& why);
