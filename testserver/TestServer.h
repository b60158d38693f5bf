#pragma once

#include "testserver/Peer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    // 0 for an ephemeral one.
    int port = 0;
    // The number of messages kept per topic, at least 1.
    size_t history = 10;
    // A client that names no positive public session id gets a positive number of the server's
    // own instead of a negative one.
    bool numberSessions = false;
    // Every subscription gets an id of the server's own, also one whose QoS asks for an id.
    bool ownSubscriptionIds = false;
    // Above 0: each connection reads at most this many bytes at a time, with a pause of
    // Peer::readPause after each full read, through a receive buffer of about that size, so that a
    // client's large write takes long while the server reads all the time.
    size_t readStep = 0;
    // Above 0: each connection sends at most this many bytes at a time, with a pause of
    // Peer::sendPause after each full one, so that a large update or answer arrives slowly while
    // the bytes move all the time. What is sent later waits behind it.
    size_t sendStep = 0;
};

// What the server saw of one TCP connection.
struct ConnectionInfo {
    // The client's end, as the server sees it.
    std::string address;
    int port = 0;
    // The last connect QoS that arrived on it, as it came, and the session it was given.
    std::string connectQos;
    std::string sessionName;
    std::string sessionId;
};

// A login session. It outlives its connections: only a disconnect ends it.
struct SessionInfo {
    // "/node/test/client/" + login name + "/" + public session id; a client that names no
    // positive public session id gets a negative one (Options::numberSessions: a positive one).
    std::string name;
    // Secret, unique per session.
    std::string sessionId;
    bool connected = false;
    // Updates waiting for the client's return.
    size_t heldUpdates = 0;
};

// The client's answer to an update.
struct UpdateReply {
    char type = 'R'; // or 'E'
    // 'R': the return QoS of each unit, in order.
    std::vector<std::string> qos;
    // 'E': what the client threw.
    std::string errorCode;
    std::string message;
};

// A small message server on a TCP and UDP port of 127.0.0.1. It accepts every login and keeps the
// last Options::history messages of each topic.
//
// A publish of several units is answered with one status QoS per unit, in order; one unit gets the
// bare status text (on the wire, a publishArr of one unit is a publish). Keys of subscribe,
// unSubscribe, get and erase select topics by exact oid, by the domain attribute of their key
// (queryType='DOMAIN'), or by the XPath forms //key, //key[@oid='x'] and
// //key[starts-with(@oid,'x')] (queryType='XPATH'); other queries get an exception reply
// "user.illegalArgument". Updates carry "<state id='OK'/>", the subscription's
// "<subscribe id='__subId:N'/>" (or the id that the subscribe QoS asked for) and the rest of the
// publisher's QoS (as "updateOneway" when the subscribe QoS had "<updateOneway/>"); an erased
// topic sends its subscribers an update with "<state id='ERASED'/>" and no content, unless they
// subscribed with "<notify>false</notify>"; the erase ends the subscriptions to the topic's exact
// oid, while those of a query or a domain stay.
// unSubscribe takes a subscription id as oid, or the query of the subscription. get returns the
// units of the newest message of each topic, or as many as its QoS's history element asks for,
// newest first unless newestFirst='false'. A publish to "__cmd:?exit=N" is answered and then stops
// the server with exitCode() N; one to "__cmd:" + session name + "/?dispatcherActive=false" holds
// that session's updates from then on, and "...=true" sends them again, those held first; any
// other "__cmd:" oid, or a session that the server does not know, is refused.
//
// Sessions: the name follows the login (the security service's user, else the subject of the
// connect QoS's session name, else "guest") and the public session id of that name. A connect
// whose session element carries the secret session id of a known session, or names the login
// and positive public session id of one, resumes it (its return QoS says "<reconnected/>"); the
// updates held for it while its client was away follow the connect's reply. A session is away
// from the moment the server notices its connection's end (waitForClosed() has seen it) or drops
// it; updates for it are held from then on. Requests must carry the secret session id of their
// connection's session.
//
// Connections are numbered in the order they were accepted, restarts included.
class TestServer {
public:
    // Runs on the connection's reading thread.
    using Handler = std::function<void(Peer &, const Frame &)>;
    using Filter = std::function<bool(const Frame &)>;

    static constexpr std::chrono::milliseconds untilTold{-1};

    explicit TestServer(Options options = {});
    ~TestServer();

    int port() const { return port_; }
    void waitUntilStopped();
    // What "__cmd:?exit=N" asked for, 0 without it.
    int exitCode() const { return exitCode_; }

    // Replaces the handling of one of the client's methods; an empty handler restores it.
    void intercept(const std::string &method, Handler handler);
    void setFault(const std::string &method, Fault fault);
    // The normal handling, for a handler that only adds to it.
    void serve(Peer &peer, const Frame &request);
    // The next `times` requests of the method (every one until cleared, for 0) get an exception
    // reply with this error code and message, before any handler of intercept() runs.
    void throwOn(const std::string &method, const std::string &errorCode,
                 const std::string &message, size_t times = 1);
    void clearThrow(const std::string &method);

    // Drops every connection and closes the port, so that connections are refused; the port
    // opens again after refuseFor, or with acceptAgain() for untilTold. Sessions and
    // subscriptions are kept. Returns once the connections are dropped.
    void restart(std::chrono::milliseconds refuseFor = untilTold);
    // Opens the port again at once and returns once it accepts.
    void acceptAgain();
    // Stops reading and answering on every connection, as a stopped server process does: what the
    // clients send waits in the sockets, until they are full (a connection that is receiving takes
    // in one more request, which it holds). New connections are accepted and frozen too. thaw()
    // goes on; so does the end.
    void freeze();
    void thaw();

    // Sends "update" (or "updateOneway") with these units to the client of the session named by
    // its secret id, or holds it until that session is resumed. Returns the request id, which
    // waitForUpdateReply() takes. Throws std::runtime_error for an unknown session.
    std::string update(const std::string &sessionId, const std::vector<Unit> &units,
                       bool oneway = false);

    // These wait up to 10 seconds, then throw.
    Peer &peer(size_t index = 0);
    // Connection `index`, once its connect has arrived.
    ConnectionInfo connection(size_t index = 0);
    std::string sessionId(size_t connection = 0) { return this->connection(connection).sessionId; }
    // The session of this secret id, if the server knows it.
    std::optional<SessionInfo> session(const std::string &sessionId);
    std::vector<Frame> waitFor(const Filter &filter, size_t count = 1);
    std::vector<Frame> waitForRequests(const std::string &method, size_t count = 1);
    Frame waitForReply(const std::string &requestId);
    // Decodes the reply; a reply that breaks the protocol throws ProtocolError.
    UpdateReply waitForUpdateReply(const std::string &requestId);
    void waitForClosed(size_t connections = 1);

    std::vector<Frame> received(const Filter &filter);
    std::vector<SessionInfo> sessions();
    // What clients did against the protocol.
    std::vector<std::string> violations();

    // The CPU time that the server's own threads have used so far, ended ones included, so that a
    // client in the same process can tell its own from the process's.
    std::chrono::nanoseconds cpuTime() const;

private:
    struct Outgoing {
        std::string method;
        std::string requestId;
        std::vector<Unit> units;
    };
    struct SessionState {
        std::string name;
        std::string login;
        long publicId = 0;
        Peer *peer = nullptr;  // null while the client is away or held updates go out
        Peer *owner = nullptr; // the newest connection that resumed it
        bool paused = false;   // by the dispatcherActive command
        std::deque<Outgoing> held;
    };
    struct Query {
        enum Kind { oid, oidPrefix, all, domain } kind;
        std::string text;
        std::string source; // the query as given, to compare
    };
    struct Subscription {
        std::string sessionId;
        std::string id;
        Query query;
        bool oneway;
        bool notify; // of erased topics
    };
    struct Topic {
        std::string key;
        std::deque<Unit> history; // newest last
    };
    struct Exception {
        std::string errorCode;
        std::string message;
        size_t remaining; // 0 for ever
    };

    // Adds the CPU time of the threads that run through it.
    class CpuAccount {
    public:
        void run(const std::function<void()> &body);
        std::chrono::nanoseconds total() const;

    private:
        mutable std::mutex mutex_;
        std::map<std::thread::id, clockid_t> running_;
        std::chrono::nanoseconds ended_{0};
    };

    void openSockets();
    void sizeReceiveBuffer(int listener) const;
    bool openListener();
    void run();
    void managePort();
    void acceptConnection();
    void receiveDatagram();
    void readConnection(Peer &peer);
    void handle(Peer &peer, const Frame &frame);
    bool throwIfTold(Peer &peer, const Frame &request);
    void noteViolation(const std::string &text);
    void await(std::unique_lock<std::mutex> &lock, const char *what, std::function<bool()> done);
    std::vector<Frame> matching(const Filter &filter) const;
    size_t indexOf(const Peer &peer) const;
    std::string nextRequestId();

    void connect(Peer &peer, const Frame &request);
    std::string login(const std::string &qos, bool &resumed);
    // The session of this login and public session id, or sessions_.end(); mutex_ held.
    std::map<std::string, SessionState>::iterator findSession(const std::string &login,
                                                              long publicId);
    void attach(const std::string &sessionId, Peer &peer);
    void deliver(const std::string &sessionId, Outgoing update);
    void resume(const std::string &sessionId);
    void publish(Peer &peer, const Frame &request);
    std::string subscribe(const std::string &sessionId, const Unit &query);
    std::vector<Unit> unSubscribe(const std::string &sessionId, const Unit &query);
    std::vector<Unit> get(const Unit &query);
    std::vector<Unit> erase(const Unit &query);
    static Query parseQuery(const std::string &key);
    static bool matches(const Query &query, const std::string &oid, const std::string &key);
    void disconnect(const std::string &sessionId);

    const Options options_;
    int listener_ = -1; // thread_'s own
    int udp_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> exitCode_{0};
    CpuAccount cpu_;
    std::thread thread_;
    std::vector<std::thread> readers_; // thread_'s own

    std::mutex mutex_; // guards the rest; never held while sending
    std::condition_variable changed_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::vector<ConnectionInfo> connections_; // one per peer
    size_t closed_ = 0;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, Exception> exceptions_;
    std::vector<Frame> frames_;
    std::vector<std::string> violations_;
    std::map<std::string, Topic> topics_;
    std::map<std::string, SessionState> sessions_; // by secret session id
    std::vector<Subscription> subscriptions_;
    long lastSubscriptionId_ = 0;
    long lastPublicId_ = 0;
    long lastSessionNumber_ = 0;
    long lastRequestId_ = 0;
    const std::string sessionSalt_;

    std::atomic<bool> frozen_{false}; // set and cleared under mutex_
    bool restartRequested_ = false;
    bool listening_ = true;
    std::chrono::steady_clock::time_point reopenAt_;
};

} // namespace testserver
