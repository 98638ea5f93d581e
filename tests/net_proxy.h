// A TCP proxy on 127.0.0.1 that makes a link go wrong on purpose, for the network tests
// and the network benchmark: it holds what goes through, delays it, cuts every connection
// through it, and counts the bytes each way. One thread of its own, stopped with it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

class FaultProxy {
public:
    // Forwards 127.0.0.1:port() to 127.0.0.1:targetPort.
    explicit FaultProxy(int targetPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const { return listenPort; }
    // The invitation with its port turned to the proxy's.
    std::string through(const std::string& invitation) const;

    // Closes every connection through the proxy now (new ones are taken as before).
    void cut() { cuts++; }
    // While held, bytes wait in the proxy (a link that stalls without breaking).
    void hold(bool on) { held = on; }
    // Seconds each byte waits in each direction (a long link).
    void setDelay(double seconds) { delayMicros = int64_t(seconds * 1e6); }

    int connectionsTaken() const { return taken; }
    // Bytes from the caller to the target (0) and back (1).
    uint64_t bytes(int direction) const { return direction == 0 ? toTarget.load() : toCaller.load(); }

private:
    void run();
    int targetPort;
    int listenPort = 0;
    int listener = -1;
    std::atomic<bool> stopping{false}, held{false};
    std::atomic<int> cuts{0}, taken{0};
    std::atomic<int64_t> delayMicros{0};
    std::atomic<uint64_t> toTarget{0}, toCaller{0};
    std::thread thread;
};
