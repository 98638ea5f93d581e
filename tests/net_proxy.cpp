// The fault-making proxy (see net_proxy.h): one poll loop over the listener and every
// pair of connections, each byte queued with the time it may go on.
#include "net_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <vector>

namespace {

int64_t nowMicros()
{
    // Due times come from the steady clock, so a change of the wall clock can't release bytes
    // early or hold them back.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Chunk {
    // Fixed when the bytes are read, in nowMicros() time. A later setDelay() leaves it alone, and
    // since only the front of a queue is tested, a chunk with a shorter delay still waits behind
    // an earlier one, which keeps the byte order.
    int64_t due;
    std::string bytes;
};

// One connection through the proxy: the caller's socket and the target's, and what waits
// to go each way.
struct Pair {
    int fd[2] = {-1, -1};            // 0: the caller, 1: the target
    std::deque<Chunk> queue[2];      // queue[i]: read from fd[i], to be written to fd[1 - i]
    bool done = false;
};

// Drops whatever is still queued, in both directions. The pair stays in the vector, marked done,
// until run() erases it at the start of a pass.
void closePair(Pair& p)
{
    for (int& fd : p.fd)
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    p.done = true;
}

int connectTo(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        close(fd);
        return -1;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Set only after connect(), which therefore blocks until it succeeds or fails.
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

}  // namespace

FaultProxy::FaultProxy(int target) : targetPort(target)
{
    listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still 0 here, so the system picks a free one; getsockname() below reads it back.
    bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
    listen(listener, 16);
    socklen_t size = sizeof at;
    getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size);
    listenPort = ntohs(at.sin_port);
    fcntl(listener, F_SETFL, O_NONBLOCK);
    // Started last, because run() uses the listener at once.
    thread = std::thread([this] { run(); });
}

FaultProxy::~FaultProxy()
{
    stopping = true;
    // run() sees the flag after at most one short poll and closes its pairs itself; the listener
    // must stay open until it has returned.
    thread.join();
    close(listener);
}

std::string FaultProxy::through(const std::string& invitation) const
{
    // ws://ADDRESS:PORT/ROOM#SECRET
    const size_t slash = invitation.find('/', 5);
    const size_t colon = invitation.rfind(':', slash);
    return invitation.substr(0, colon + 1) + std::to_string(listenPort) + invitation.substr(slash);
}

void FaultProxy::run()
{
    std::vector<Pair> pairs;
    int cutsDone = 0;
    while (!stopping) {
        // Several cuts between two passes count as one.
        if (cuts != cutsDone) {
            cutsDone = cuts;
            for (Pair& p : pairs)
                closePair(p);
        }
        // Must come before fds is built, so that pair n sits at entries 1 + 2n and 2 + 2n.
        std::erase_if(pairs, [](const Pair& p) { return p.done; });
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const Pair& p : pairs)
            for (int side = 0; side < 2; ++side)
                fds.push_back({p.fd[side], POLLIN, 0});
        // Only reading is polled for; the 2 ms timeout is what gets due chunks, cuts and stopping
        // noticed on a quiet link.
        poll(fds.data(), fds.size(), 2);
        if (fds[0].revents & POLLIN) {
            const int caller = accept(listener, nullptr, nullptr);
            if (caller >= 0) {
                const int target = connectTo(targetPort);
                if (target < 0) {
                    close(caller);
                } else {
                    fcntl(caller, F_SETFL, O_NONBLOCK);
                    const int one = 1;
                    setsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    Pair p;
                    p.fd[0] = caller;
                    p.fd[1] = target;
                    pairs.push_back(std::move(p));
                    taken++;
                }
            }
        }
        const int64_t now = nowMicros();
        for (size_t n = 0; n < pairs.size(); ++n) {
            Pair& p = pairs[n];
            for (int side = 0; side < 2 && !p.done; ++side) {
                // With one pair polled, fds has 3 entries; a pair just accepted has n = 1, so its
                // index 3 is out of range and it waits for the next pass.
                const size_t at = 1 + 2 * n + size_t(side);   // pairs taken just now were not polled
                if (at >= fds.size() || !(fds[at].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buffer[16384];
                const ssize_t got = read(p.fd[side], buffer, sizeof buffer);
                if (got <= 0) {
                    closePair(p);
                    break;
                }
                p.queue[side].push_back({now + delayMicros, std::string(buffer, size_t(got))});
            }
            // Reading above goes on while held, so the queues grow here, and overdue chunks leave
            // together on release.
            if (p.done || held)
                continue;
            for (int side = 0; side < 2 && !p.done; ++side) {
                std::deque<Chunk>& q = p.queue[side];
                while (!q.empty() && q.front().due <= now) {
                    const ssize_t put = write(p.fd[1 - side], q.front().bytes.data(), q.front().bytes.size());
                    if (put < 0) {
                        if (errno != EAGAIN)
                            closePair(p);
                        break;
                    }
                    (side == 0 ? toTarget : toCaller) += uint64_t(put);
                    // After a partial write the rest stays at the front, still due, and is tried
                    // again next pass.
                    q.front().bytes.erase(0, size_t(put));
                    if (!q.front().bytes.empty())
                        break;
                    q.pop_front();
                }
            }
        }
    }
    for (Pair& p : pairs)
        closePair(p);
}
