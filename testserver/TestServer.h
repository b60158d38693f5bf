#pragma once

#include "testserver/Peer.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <thread>

namespace testserver {

enum class Fault {
    withholdReply,
    delayReply, // by 300 ms
    exceptionReply,
    closeMidFrame,
    badLengthField,
};

struct Options {
    bool zlib = false;
    // Keep every received frame for received() and waitFor().
    bool record = true;
    // The server stops after this time, or when this many connections have come and gone.
    std::chrono::seconds lifetime{60};
    size_t maxConnections = 1000;
    std::string sessionId = "sessionId:test-4711-secret";
};

// A small message server on an ephemeral TCP and UDP port of 127.0.0.1. It accepts every login,
// keeps the last message of each topic and knows subscriptions by exact oid.
class TestServer {
public:
    // Runs on the connection's reading thread.
    using Handler = std::function<void(Peer &, const Frame &)>;
    using Filter = std::function<bool(const Frame &)>;

    explicit TestServer(Options options = {});
    ~TestServer();

    int port() const { return port_; }
    const std::string &sessionId() const { return options_.sessionId; }
    void waitUntilStopped();

    // Replaces the handling of one of the client's methods; an empty handler restores it.
    void intercept(const std::string &method, Handler handler);
    void setFault(const std::string &method, Fault fault);
    // The normal handling, for a handler that only adds to it.
    void serve(Peer &peer, const Frame &request);

    // These wait up to 10 seconds, then throw.
    Peer &peer(size_t index = 0);
    std::vector<Frame> waitFor(const Filter &filter, size_t count = 1);
    std::vector<Frame> waitForRequests(const std::string &method, size_t count = 1);
    Frame waitForReply(const std::string &requestId);
    void waitForClosed(size_t connections = 1);

    std::vector<Frame> received(const Filter &filter);
    // What clients did against the protocol.
    std::vector<std::string> violations();

private:
    struct Subscription {
        Peer *peer;
        std::string id;
        std::string oid;
        bool oneway;
    };

    void openSockets();
    void run();
    void acceptConnection();
    void receiveDatagram();
    void readConnection(Peer &peer);
    void handle(Peer &peer, const Frame &frame);
    void noteViolation(const std::string &text);
    void await(std::unique_lock<std::mutex> &lock, const char *what, std::function<bool()> done);
    std::vector<Frame> matching(const Filter &filter) const;

    void connect(Peer &peer, const Frame &request);
    void publish(Peer &peer, const Frame &request);
    std::string subscribe(Peer &peer, const Unit &query);
    std::vector<Unit> unSubscribe(Peer &peer, const Unit &query);
    std::vector<Unit> get(const Unit &query);
    std::vector<Unit> erase(const Unit &query);

    const Options options_;
    int listener_ = -1;
    int udp_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> readers_; // thread_'s own

    std::mutex mutex_; // guards the rest; never held while sending
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Peer>> peers_;
    size_t closed_ = 0;
    std::map<std::string, Handler> handlers_;
    std::vector<Frame> frames_;
    std::vector<std::string> violations_;
    std::map<std::string, Unit> topics_;
    std::vector<Subscription> subscriptions_;
    long lastSubscriptionId_ = 0;
};

} // namespace testserver
