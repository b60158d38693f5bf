#pragma once

#include "quarvelClient/client/I_ConnectionProblems.h"
#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/I_Timeout.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/dispatch/I_ConnectionsHandler.h"
#include "quarvelClient/util/thread/Condition.h"
#include "quarvelClient/util/thread/MutexClass.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace org::quarvel::util::queue {
class MsgQueueEntry;
}

namespace org::quarvel::util::dispatch {

/// The failsafe connection of one client facade. While ALIVE it hands the requests to the
/// protocol plug-in and pings the server; when the connection breaks it goes POLLING (with a
/// reconnect delay above 0) or DEAD, keeps publish and subscribe requests in the client queue
/// while polling, reconnects on the Global's ping timer and then sends the queue, highest priority
/// first and oldest first within one priority.
///
/// The listener hears of every change of state, in the order of the changes, with none of the
/// handler's locks held: usually on the thread that made the change, but a change made while
/// another thread is telling the listener of an earlier one is told by that thread. A listener may
/// call the handler and the facade's requests; it must not connect, disconnect or delete them.
///
/// The pings, reconnects and queue flushes of the handler, and connect and disconnect, wait for
/// the server no longer than the ping interval, or the reconnect delay without one.
///
/// Lock order: connectMutex_, publishMutex_, queueMutex_, stateMutex_; then the plug-in's and the
/// ping timer's. The plug-in's shutdown and the listener run with none of them held, since the
/// shutdown waits for the update callbacks and the listener may call the facade. The shutdown that
/// a lost connection calls for is made on the ping timer's thread before the next reconnect: a
/// connection lost without failsafe settings keeps its plug-in's resources until shutdown().
class ConnectionsHandler : public I_Timeout, public I_ConnectionsHandler {
public:
    using ConnectQosRef = ReferenceHolder<qos::ConnectQosData>;

    ConnectionsHandler(Global &global, const std::string &instanceName);
    /// Stops the pinger, waits for a timer call that is running, releases the plug-in (without a
    /// shutdown) and deletes the queue. Call it with no lock held that a listener or an update
    /// callback may need.
    ~ConnectionsHandler() override;
    ConnectionsHandler(const ConnectionsHandler &) = delete;
    ConnectionsHandler &operator=(const ConnectionsHandler &) = delete;

    /// Stops pinging and polling for good, and waits for a timer call that is running: call it
    /// with no lock held that a listener may need.
    void stopPinger();

    /// The listener of state changes; null removes it. Not owned.
    void initFailsafe(client::I_ConnectionProblems *connectionProblems);

    /// Logs in. When the server cannot be reached and the address's delay is above 0, the handler
    /// polls and returns a copy of the QoS; this needs a positive public session id, else
    /// "user.connect". Without failsafe settings the failure is thrown. The QoS is shared: it
    /// receives the secret session id of the server.
    ConnectQosRef connect(const ConnectQosRef &qos) override;
    ConnectQosRef connectRaw(const ConnectQosRef &qos) override;
    bool disconnect(const qos::DisconnectQos &qos) override;
    std::string getProtocol() override;
    /// Shuts the plug-in down; it waits for the update callbacks that are running.
    bool shutdown() override;
    std::string getLoginName() override;
    bool isLoggedIn() override;
    /// Pings a live connection only: in any other state, or when the connection was lost during
    /// the ping, it fails with the state's "communication.noConnection" error.
    std::string ping(const std::string &qos) override;
    /// While polling, the subscription is queued and gets its id at once: the QoS carries it too.
    /// When the flush sends it and the server answers with an id of its own, that id is noted:
    /// see queuedSubscriptionId.
    client::qos::SubscribeReturnQos subscribe(const client::key::SubscribeKey &key,
                                              const client::qos::SubscribeQos &qos) override;
    std::vector<MessageUnit> get(const client::key::SubscribeKey &key,
                                 const client::qos::GetQos &qos) override;
    /// An id given while polling goes to the server as the id that the server answered for it.
    /// Either id ends the note of the pair.
    std::vector<client::qos::SubscribeReturnQos>
    unSubscribe(const client::key::UnSubscribeKey &key,
                const client::qos::UnSubscribeQos &qos) override;
    /// While polling, or while earlier requests wait in the queue for a flush, the message is
    /// queued and answered "QUEUED".
    client::qos::PublishReturnQos publish(const MessageUnit &msgUnit) override;
    void publishOneway(const std::vector<MessageUnit> &msgUnitArr) override;
    std::vector<client::qos::PublishReturnQos>
    publishArr(const std::vector<MessageUnit> &msgUnitArr) override;
    std::vector<client::qos::PublishReturnQos> erase(const client::key::SubscribeKey &key,
                                                     const client::qos::EraseQos &qos) override;

    /// A request that the server refuses is removed all the same; the first refusal is thrown
    /// once the rest has gone out.
    long flushQueue() override;
    queue::I_Queue *getQueue() override;
    bool isFailsafe() const override;
    bool isConnected() const override;
    client::protocol::I_QuarvelConnection &getConnection() const override;
    ConnectQosRef getConnectReturnQos() override;
    ConnectQosRef getConnectQos() override;

    std::string getStatusString() const;
    /// "START", "ALIVE", "POLLING", "DEAD"; "END" for any other number.
    static std::string getStatusString(int state);
    bool isAlive() const;
    bool isPolling() const;
    bool isDead() const;

    /// The id that a subscription made while polling was given, for the id that the server
    /// answered when the flush sent it; empty for any other id. With awaitFlush it first waits
    /// while the flush sends a subscription, whose updates may come before its answer is noted:
    /// only a thread that the flush does not wait for may ask so.
    std::string queuedSubscriptionId(const std::string &answeredId, bool awaitFlush);
    /// Whether queuedSubscriptionId can find anything: a subscription made while polling has been
    /// noted or is being sent.
    bool hasQueuedSubscriptions() const;

    /// True when the client queue holds requests; makes no queue.
    bool hasQueuedRequests() const;
    /// Hands the client queue over to the caller, who owns it from then on; null without one.
    queue::I_Queue *releaseQueue();
    /// Takes over the queue of an earlier handler of the same session before the first connect,
    /// which sends what it holds. The handler owns it from then on.
    void adoptQueue(queue::I_Queue *queue);

    void timeout(void *userData) override;
    /// The plug-in's connection has ended. Without pings, which would find that, one ping on the
    /// ping timer's thread finds it and moves the handler on; call it holding no handler lock.
    void streamEnded();

protected:
    bool startPinger(bool withInitialPing);
    /// Moves from ALIVE to POLLING or DEAD, unless the state was changed since `epoch` began.
    void toPollingOrDead(const QuarvelException *reason, std::uint64_t epoch);
    /// Polls after a first connect that failed for `cause`; without a positive public session id
    /// it cannot, and throws "user.connect" naming the cause.
    qos::ConnectQosData &queueConnect(const QuarvelException &cause);
    client::qos::PublishReturnQos queuePublish(const MessageUnit &msgUnit);
    client::qos::SubscribeReturnQos queueSubscribe(const client::key::SubscribeKey &key,
                                                   const client::qos::SubscribeQos &qos);
    long flushQueueUnlocked(queue::I_Queue *queue, bool removeSent);

private:
    /// A change of state, told to the listener in the order of the changes.
    struct Change {
        ConnectionState oldState;
        ConnectionState newState;
        std::uint64_t number;
        bool byReconnect; // its reachedAlive decides the flush
    };
    /// What reachedAlive gave for a reconnect.
    struct AliveOutcome {
        std::uint64_t change = 0;
        bool flush = true;
        bool failed = false;
        std::string failure;
    };
    struct Snapshot {
        ConnectionState state;
        std::uint64_t epoch;
    };
    enum class Ahead { clear, queueBehind, recheck };
    /// Settles on leaving its scope what the handler's locks put off.
    class Settle;

    // These need stateMutex_ held.
    std::uint64_t setState(ConnectionState state, bool byReconnect = false);
    bool failsafeUnlocked() const;

    Snapshot snapshot() const;
    ConnectQosRef connectQosRef() const;
    client::protocol::I_QuarvelConnection *plugin() const;
    /// With the shutdown of the plug-in that a lost connection calls for, which only the ping
    /// timer's thread and connect make, then the listener; no handler lock may be held.
    void settle(bool withShutdown);
    void shutdownIfOwed();
    void awaitShutdowns();
    void report();
    void tell(client::I_ConnectionProblems *listener, const Change &change, AliveOutcome &outcome);
    AliveOutcome awaitOutcome(std::uint64_t change);

    // The steps of timeout; connectMutex_ held.
    void pingServer();
    std::uint64_t reconnect(std::string &formerSessionId);
    void failedAttempt(const std::string &message);
    void afterReconnect(std::uint64_t change, const std::string &formerSessionId);

    /// Milliseconds that the handler's own server calls may wait; 0 for no limit of its own.
    long ownCallLimit() const;
    /// Makes the queue when there is none; queueMutex_ held. False without a connect QoS.
    bool createQueue();
    Ahead clearAhead(bool mayFlush);
    QuarvelException stateFailure(const ErrorCode &code, const std::string &operation) const;
    /// The failure of a request that found no connection in this state.
    QuarvelException noConnection(ConnectionState state, const std::string &operation) const;
    /// get, unSubscribe and erase: only ALIVE sends, and a communication error ends ALIVE.
    template <typename Key, typename Qos, typename Request>
    auto forwardWhileAlive(const char *name, const Key &key, const Qos &qos, Request request)
        -> decltype(request());
    /// publish and subscribe: sends while connected, queues while polling; with queueAhead the
    /// queued requests go first, and the request is queued behind them when they cannot.
    template <typename Queue, typename Send>
    auto sendOrQueue(const char *name, bool queueAhead, Queue queueAll, Send send)
        -> decltype(send());
    void stampSender(const MessageUnit &msgUnit) const;
    /// Sends one entry of the flush, and notes the id that the server answered to a subscription.
    void sendQueued(const queue::MsgQueueEntry &entry);

    const std::string ME;
    ConnectQosRef connectQos_;                                    // guarded by stateMutex_
    ConnectQosRef connectReturnQos_;                              // guarded by stateMutex_
    client::I_ConnectionProblems *connectionProblems_ = nullptr;  // stateMutex_; not owned
    client::protocol::I_QuarvelConnection *connection_ = nullptr; // stateMutex_; one use
    ConnectionState status_ = START;                              // stateMutex_
    Global &global_;
    I_Log &log_;
    thread::MutexClass connectMutex_; // connect, disconnect, the timer's work, the destructor
    thread::MutexClass publishMutex_; // the publishes and every flush
    int retries_ = -1;                // stateMutex_
    int currentRetry_ = 0;            // stateMutex_
    Timestamp timerKey_ = 0;          // stateMutex_: the last registration, pending or running
    queue::I_Queue *queue_ = nullptr; // changed under queueMutex_ and stateMutex_; owned
    bool pingerArmed_ = false;        // stateMutex_
    const std::string instanceName_;
    bool stopPinging_ = false; // stateMutex_

    thread::MutexClass queueMutex_;         // every queueing and every flush
    mutable thread::MutexClass stateMutex_; // held briefly, never over a call out
    thread::Condition changed_;       // a report, a shutdown or a flushed subscription has ended
    std::uint64_t epoch_ = 0;         // entries into ALIVE
    std::uint64_t epochOfChange_ = 0; // the epoch that the last reconnect began
    bool flushPending_ = false;       // a reconnect's flush decision is to come
    bool flushHeld_ = false;          // reachedAlive said no; flushQueue clears it
    bool shutdownOwed_ = false;
    int shutdownsRunning_ = 0;
    std::deque<Change> changes_;
    std::uint64_t changesMade_ = 0;
    std::uint64_t changesReported_ = 0;
    bool reporting_ = false;
    AliveOutcome aliveOutcome_;
    std::map<std::string, std::string> queuedIds_; // stateMutex_: by the id the server answered
    int subscribesInFlush_ = 0;                    // stateMutex_
};

} // namespace org::quarvel::util::dispatch
