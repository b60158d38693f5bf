// Lock order: connectMutex_, publishMutex_, queueMutex_, stateMutex_, then the plug-in's, the
// queue plug-ins' and the ping timer's. The plug-in's shutdown, the release of the plug-in, the
// removal from the ping timer and the listener run with no handler lock held. The shutdown that a
// lost connection calls for waits for the update callbacks, which may be waiting for a lock of
// the facade that the request's thread holds; so the ping timer's thread makes it, before the
// next reconnect.
#include "quarvelClient/util/dispatch/ConnectionsHandler.h"

#include "quarvelClient/client/protocol/ResponseTimeLimit.h"
#include "quarvelClient/client/protocol/socket/SocketDriver.h"
#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/Timeout.h"
#include "quarvelClient/util/dispatch/DispatchManager.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/queue/I_Queue.h"
#include "quarvelClient/util/queue/PublishQueueEntry.h"
#include "quarvelClient/util/queue/QueueFactory.h"
#include "quarvelClient/util/queue/SubscribeQueueEntry.h"
#include "quarvelClient/util/thread/Lock.h"

#include <optional>

namespace org::quarvel::util::dispatch {

using client::protocol::I_QuarvelConnection;
using client::protocol::ResponseTimeLimit;
using client::protocol::socket::SocketDriver;
using client::qos::PublishReturnQos;
using client::qos::SubscribeReturnQos;
using thread::Lock;

namespace {

/// The first reconnect attempt after the connection was lost.
constexpr long INITIAL_SPAN_MILLIS = 400;
// A wait for changed_ lasts at most one second before its loop looks at its condition again, so a
// missed notification delays the waiter but does not block it for good.
constexpr long CONDITION_ROUND_MILLIS = 1000;
constexpr const char *PING_QOS = "<qos/>";

// Configuration errors count as a lost connection by the prefix of their code, so
// "user.configuration" and a longer code that begins with it both match. In connect() a true
// result can lead to polling, and in a flush it keeps the failed request in the queue instead of
// dropping it.
bool isLostConnection(const QuarvelException &e)
{
    return e.isCommunication() || e.getErrorCodeStr().rfind("user.configuration", 0) == 0;
}

} // namespace

// Runs settle() at the end of a scope, also after an early return or an exception. Objects are
// destroyed in reverse order, so a Settle declared before the locks acts after they are released;
// declared after a Lock, it would call the listener with that lock held.
class ConnectionsHandler::Settle {
public:
    explicit Settle(ConnectionsHandler &handler, bool withShutdown = false)
        : handler_(handler), withShutdown_(withShutdown)
    {
    }
    ~Settle() { handler_.settle(withShutdown_); }
    Settle(const Settle &) = delete;
    Settle &operator=(const Settle &) = delete;

private:
    ConnectionsHandler &handler_;
    const bool withShutdown_;
};

// Starts nothing: the plug-in is fetched in connect(), the queue is made on first need, and the
// timer is armed by startPinger().
ConnectionsHandler::ConnectionsHandler(Global &global, const std::string &instanceName)
    : ME("ConnectionsHandler-" + instanceName), global_(global),
      log_(global.getLog("org.quarvel.util.dispatch")), connectMutex_(false), publishMutex_(false),
      instanceName_(instanceName), queueMutex_(false), stateMutex_(false)
{
    if (log_.call())
        log_.call(ME, "constructor");
}

// The timer and the stream listener go before the plug-in and the queue, so that neither calls
// into a handler that is half gone. Exceptions of this first part are logged, because one that
// left the destructor would end the process.
ConnectionsHandler::~ConnectionsHandler()
{
    if (log_.call())
        log_.call(ME, "destructor");
    try {
        stopPinger();
        {
            // Taken and released at once: it waits until a connect, disconnect or timer round that
            // holds the mutex has left.
            Lock lock(connectMutex_);
        }
        if (auto *driver = dynamic_cast<SocketDriver *>(plugin()))
            driver->removeStreamEndListener(this);
        std::string type = Global::getDefaultProtocol();
        I_QuarvelConnection *plugin;
        {
            Lock lock(stateMutex_);
            // The manager is given the type under which connect() asked for the plug-in; the
            // default protocol stands in when no qos has been stored.
            if (!connectQos_.isNull())
                type = connectQos_->getAddress()->getType();
            plugin = connection_;
            // Cleared under the lock before the release, so that plugin() no longer hands out a
            // pointer the manager is about to take back.
            connection_ = nullptr;
        }
        if (plugin != nullptr)
            global_.getDispatchManager().releasePlugin(instanceName_, type, "1.0");
    } catch (const std::exception &e) {
        log_.error(ME, std::string("destructor: ") + e.what());
    }
    {
        Lock lock(queueMutex_);
        delete queue_;
        Lock guard(stateMutex_);
        queue_ = nullptr;
    }
    if (log_.trace())
        log_.trace(ME, "destructor: going to delete the connectQos");
    {
        Lock lock(stateMutex_);
        // Written directly and not through setState(), so the listener is not told of END.
        status_ = END;
    }
    if (log_.trace())
        log_.trace(ME, "destructor ended");
}

void ConnectionsHandler::stopPinger()
{
    Timestamp key;
    {
        Lock lock(stateMutex_);
        // Flag and key are handled under one lock. startPinger() and streamEnded() test the flag
        // under the same lock before they arm the timer, so a timer armed earlier is found through
        // its key and a later one is refused. The removal runs unlocked, because the timer call it
        // waits for needs stateMutex_.
        stopPinging_ = true;
        key = timerKey_;
    }
    // Waits for a timer call that is running; from then on none comes.
    if (key != 0)
        global_.getPingTimer().removeTimeoutListener(key);
}

void ConnectionsHandler::initFailsafe(client::I_ConnectionProblems *connectionProblems)
{
    if (log_.trace())
        log_.trace(ME, "Register initFailsafe " +
                           lexical_cast<std::string>(connectionProblems != nullptr));
    Lock lock(stateMutex_);
    // Null switches the reports off. report() reads the pointer anew for each change, so a change
    // that is still waiting goes to the listener set when its turn comes.
    connectionProblems_ = connectionProblems;
}

// State, the listener and what the locks put off

std::uint64_t ConnectionsHandler::setState(ConnectionState state, bool byReconnect)
{
    // The caller holds stateMutex_. The listener is not called here: the change goes into a list
    // that report() works off once the locks are gone. Going ALIVE raises the epoch, which tells
    // one life of the connection from the next. The returned number lets awaitOutcome() wait for
    // this very change.
    const ConnectionState old = status_;
    status_ = state;
    if (state == ALIVE)
        ++epoch_;
    changes_.push_back({old, state, ++changesMade_, byReconnect});
    return changesMade_;
}

// Reads state and epoch together. A request keeps the pair from before its call, so that a failure
// is matched with the connection it was sent on and not with a newer one.
ConnectionsHandler::Snapshot ConnectionsHandler::snapshot() const
{
    Lock lock(stateMutex_);
    return {status_, epoch_};
}

ConnectionsHandler::ConnectQosRef ConnectionsHandler::connectQosRef() const
{
    Lock lock(stateMutex_);
    return connectQos_;
}

// The pointer is copied under the lock and used after its release, so a slow call to the server
// does not block those who ask for the state.
I_QuarvelConnection *ConnectionsHandler::plugin() const
{
    Lock lock(stateMutex_);
    return connection_;
}

// Runs in the destructor of Settle, perhaps while another exception is on its way, so nothing may
// escape. When both are due, the shutdown comes first, and the listener hears of the loss after
// it.
void ConnectionsHandler::settle(bool withShutdown)
{
    try {
        if (withShutdown)
            shutdownIfOwed();
        report();
    } catch (const std::exception &e) {
        log_.error(ME, std::string("settle: ") + e.what());
    } catch (...) {
        log_.error(ME, "settle: unknown exception");
    }
}

// Several threads may find the shutdown owed. The flag is cleared and the counter raised in one
// locked step, so one thread makes the call and awaitShutdowns() in the others sees it running. A
// failure is logged and not passed on, since the connection is given up anyway.
void ConnectionsHandler::shutdownIfOwed()
{
    I_QuarvelConnection *plugin;
    {
        Lock lock(stateMutex_);
        if (!shutdownOwed_)
            return;
        shutdownOwed_ = false;
        ++shutdownsRunning_;
        plugin = connection_;
    }
    try {
        if (plugin != nullptr)
            plugin->shutdown();
    } catch (const std::exception &e) {
        log_.warn(ME, std::string("The shutdown of the connection failed: ") + e.what());
    }
    Lock lock(stateMutex_);
    --shutdownsRunning_;
    changed_.notifyAll();
}

// Holds a new connect back until the running shutdowns are over; a late one could otherwise close
// the connection just made. It takes a counter and not a flag, because shutdown() and
// shutdownIfOwed() can overlap.
void ConnectionsHandler::awaitShutdowns()
{
    Lock lock(stateMutex_);
    while (shutdownsRunning_ > 0)
        changed_.wait(lock, CONDITION_ROUND_MILLIS);
}

// One thread at a time tells the listener, in the order in which the changes were made. A call
// that comes while reporting_ is set returns at once, also when the listener itself causes it from
// inside reachedAlive(), so the calls do not nest.
void ConnectionsHandler::report()
{
    {
        Lock lock(stateMutex_);
        // The thread that tells the listener now tells it of the later changes too.
        if (reporting_ || changes_.empty())
            return;
        reporting_ = true;
    }
    for (;;) {
        Change change;
        client::I_ConnectionProblems *listener;
        {
            Lock lock(stateMutex_);
            if (changes_.empty()) {
                // Cleared in the same locked step that finds the list empty, so a change added
                // right afterwards is picked up by the next report() and none falls between the
                // two.
                reporting_ = false;
                changed_.notifyAll();
                return;
            }
            change = changes_.front();
            changes_.pop_front();
            listener = connectionProblems_;
        }
        AliveOutcome outcome;
        outcome.change = change.number;
        tell(listener, change, outcome);
        Lock lock(stateMutex_);
        // Number and outcome are stored in one locked step after the listener has returned, so
        // awaitOutcome() finds the answer when it wakes. Just a change made by a reconnect stores
        // its outcome; that of a plain connect() must not overwrite it.
        changesReported_ = change.number;
        if (change.byReconnect)
            aliveOutcome_ = outcome;
        changed_.notifyAll();
    }
}

// Fills the outcome for afterReconnect(): flush takes the listener's answer from reachedAlive(),
// while failed and failure record an exception of whatever type. Without a listener the outcome
// keeps its defaults. States other than ALIVE, POLLING and DEAD are passed over, and name serves
// the log line alone.
void ConnectionsHandler::tell(client::I_ConnectionProblems *listener, const Change &change,
                              AliveOutcome &outcome)
{
    if (listener == nullptr)
        return;
    const char *name = change.newState == ALIVE     ? "reachedAlive"
                       : change.newState == POLLING ? "reachedPolling"
                                                    : "reachedDead";
    try {
        if (change.newState == ALIVE)
            outcome.flush = listener->reachedAlive(change.oldState, this);
        else if (change.newState == POLLING)
            listener->reachedPolling(change.oldState, this);
        else if (change.newState == DEAD)
            listener->reachedDead(change.oldState, this);
        return;
    } catch (const QuarvelException &e) {
        outcome.failure = e.getMessage();
    } catch (const std::exception &e) {
        outcome.failure = e.what();
    } catch (...) {
        outcome.failure = "unknown exception";
    }
    outcome.failed = true;
    log_.error(ME,
               std::string("The connection listener failed in ") + name + ": " + outcome.failure);
}

// report() returns at once when another thread is telling the listener, hence the wait: with
// change 7 awaited and 5 reported, the loop goes on until 7 has been told. Call it with no handler
// lock held, because the listener may run inside this call and come back into the handler.
ConnectionsHandler::AliveOutcome ConnectionsHandler::awaitOutcome(std::uint64_t change)
{
    report();
    Lock lock(stateMutex_);
    while (changesReported_ < change)
        changed_.wait(lock, CONDITION_ROUND_MILLIS);
    return aliveOutcome_;
}

std::string ConnectionsHandler::getStatusString(int state)
{
    switch (state) {
    case START:
        return "START";
    case ALIVE:
        return "ALIVE";
    case POLLING:
        return "POLLING";
    case DEAD:
        return "DEAD";
    default:
        return "END";
    }
}

std::string ConnectionsHandler::getStatusString() const
{
    return getStatusString(snapshot().state);
}

// POLLING counts as connected, because subscribe and publish are still accepted then and go to the
// queue. isAlive() tells whether a request can go to the server now.
bool ConnectionsHandler::isConnected() const
{
    const ConnectionState state = snapshot().state;
    return state == ALIVE || state == POLLING;
}

bool ConnectionsHandler::isAlive() const
{
    return snapshot().state == ALIVE;
}

bool ConnectionsHandler::isPolling() const
{
    return snapshot().state == POLLING;
}

bool ConnectionsHandler::isDead() const
{
    return snapshot().state == DEAD;
}

// Failsafe means a positive delay in the configured address. The caller holds stateMutex_;
// isFailsafe() is the variant that takes it.
bool ConnectionsHandler::failsafeUnlocked() const
{
    return !connectQos_.isNull() && connectQos_->getAddress()->getDelay() > 0;
}

bool ConnectionsHandler::isFailsafe() const
{
    Lock lock(stateMutex_);
    return failsafeUnlocked();
}

// The limit for calls that the handler makes on its own account, such as connect, ping and flush:
// the ping interval if positive, else a positive delay, else 0. Interval 10000 with delay 5000
// gives 10000; interval 0 with delay 5000 gives 5000.
long ConnectionsHandler::ownCallLimit() const
{
    const ConnectQosRef qos = connectQosRef();
    if (qos.isNull())
        return 0;
    const qos::address::AddressBaseRef address = qos->getAddress();
    if (address->getPingInterval() > 0)
        return address->getPingInterval();
    return address->getDelay() > 0 ? address->getDelay() : 0;
}

QuarvelException ConnectionsHandler::stateFailure(const ErrorCode &code,
                                                  const std::string &operation) const
{
    return QuarvelException(code, ME, operation);
}

QuarvelException ConnectionsHandler::noConnection(ConnectionState state,
                                                  const std::string &operation) const
{
    switch (state) {
    case POLLING:
        return stateFailure(COMMUNICATION_NO_CONNECTION_POLLING, operation);
    case DEAD:
        return stateFailure(COMMUNICATION_NO_CONNECTION_DEAD, operation);
    // ALIVE can arrive here too, when a ping failed but the connection has been renewed since; it
    // gets the general code.
    default:
        return stateFailure(COMMUNICATION_NO_CONNECTION, operation);
    }
}

// Connect and disconnect

ConnectionsHandler::ConnectQosRef ConnectionsHandler::connect(const ConnectQosRef &qos)
{
    if (log_.call())
        log_.call(ME, "::connect status is '" + std::to_string(snapshot().state) + "'");
    if (qos.isNull())
        throw QuarvelException(INTERNAL_ILLEGAL_ARGUMENT, ME + "::connect",
                               "your connectQos is null");
    if (log_.dump())
        log_.dump(ME, "::connect, the qos is: " + qos->toLogXml(""));
    {
        // A connection that ended is released before a new one starts.
        Lock lock(stateMutex_);
        if (status_ == DEAD)
            shutdownOwed_ = true;
    }
    settle(true);
    awaitShutdowns();

    ConnectQosRef answer;
    {
        const Settle settle(*this);
        Lock lock(connectMutex_);
        const ConnectionState state = snapshot().state;
        // A second connect changes nothing and gets the stored answer. In POLLING that is the copy
        // made by queueConnect(), or the server's answer from before the loss.
        if (state == ALIVE || state == POLLING) {
            log_.warn(ME, "connect: you are already connected");
            Lock guard(stateMutex_);
            return connectReturnQos_;
        }
        {
            Lock guard(stateMutex_);
            // Stored before the attempt, because isFailsafe(), ownCallLimit(), queueConnect() and
            // the later reconnects read their settings from here.
            connectQos_ = qos;
        }
        qos::SessionQosData &session = qos->getSessionQos();
        // Set from the request first, so that a connect that ends in polling has its names
        // already; queueSubscribe() builds ids from the immutable id. After a success the names in
        // the server's answer replace them.
        global_.setSessionName(session.getSessionName());
        global_.setImmutableId(session.getRelativeName());
        global_.setId(session.getAbsoluteName());

        const qos::address::AddressBaseRef address = qos->getAddress();
        {
            Lock guard(stateMutex_);
            retries_ = address->getRetries();
        }
        if (log_.trace()) {
            log_.trace(ME, "connect: number of retries during communication failure: " +
                               std::to_string(address->getRetries()));
            log_.trace(ME, "connect: Ping Interval: " + std::to_string(address->getPingInterval()));
        }
        // The plug-in is kept from one connect to the next, so a connect after DEAD uses the old
        // one again, whose shutdown was made before connectMutex_ was taken. The stream listener
        // is registered along with the pointer, once per plug-in.
        if (plugin() == nullptr) {
            I_QuarvelConnection &found =
                global_.getDispatchManager().getPlugin(instanceName_, address->getType(), "1.0");
            if (auto *driver = dynamic_cast<SocketDriver *>(&found))
                driver->setStreamEndListener(this, [this] { streamEnded(); });
            Lock guard(stateMutex_);
            connection_ = &found;
        }
        try {
            const ResponseTimeLimit limit(ownCallLimit());
            answer = plugin()->connect(qos);
        } catch (const QuarvelException &e) {
            // In failsafe mode a loss is answered with polling: the caller gets a provisional
            // answer and the timer repeats the connect. Errors of another kind, and losses without
            // failsafe, go to the caller.
            if (isLostConnection(e) && isFailsafe()) {
                {
                    // What the failed attempt left of a connection goes before the next.
                    Lock guard(stateMutex_);
                    shutdownOwed_ = true;
                }
                return ConnectQosRef(&queueConnect(e));
            }
            if (log_.trace())
                log_.trace(ME, "the exception in connect is " + e.toXml());
            throw QuarvelException(e);
        }
        const qos::SessionQosData &answered = answer->getSessionQos();
        global_.setSessionName(answered.getSessionName());
        global_.setImmutableId(answered.getRelativeName());
        global_.setId(answered.getAbsoluteName());
        log_.info(ME, "Successfully connected as '" + answered.getAbsoluteName() + "'");
        // session belongs to the qos that connectQos_ refers to, so a later reconnect sends this
        // secret id along and can resume the session.
        session.setSecretSessionId(answer->getSecretSessionId());
        {
            Lock guard(stateMutex_);
            connectReturnQos_ = answer;
            setState(ALIVE);
        }
        startPinger(false);
        if (log_.dump())
            log_.dump(ME, "::connect, the return qos is: " + answer->toLogXml(""));
    }
    // The listener has heard of the connection; now the requests of an earlier life go out.
    flushQueue();
    return answer;
}

// Hands the qos straight to the plug-in and stores request and answer. It takes no connectMutex_,
// changes no status and arms no timer, so a caller who needs polling, reports or a flush uses
// connect().
ConnectionsHandler::ConnectQosRef ConnectionsHandler::connectRaw(const ConnectQosRef &qos)
{
    if (log_.call())
        log_.call(ME, "::connectRaw");
    ConnectQosRef answer = getConnection().connect(qos);
    {
        Lock lock(stateMutex_);
        connectReturnQos_ = answer;
        connectQos_ = qos;
    }
    log_.info(ME, "Successfully connected as '" + answer->getSessionQos().getAbsoluteName() + "'");
    qos->getSessionQos().setSecretSessionId(answer->getSecretSessionId());
    return answer;
}

bool ConnectionsHandler::disconnect(const qos::DisconnectQos &qos)
{
    const Settle settle(*this);
    Lock lock(connectMutex_);
    if (log_.call())
        log_.call(ME, "disconnect");
    if (log_.dump())
        log_.dump(ME, "::disconnect, the qos is: " + qos.toXml(""));
    // START and POLLING have no server to tell, so they throw, while a repeated disconnect in DEAD
    // is harmless and just returns false.
    switch (snapshot().state) {
    case START:
        throw stateFailure(COMMUNICATION_NO_CONNECTION, "disconnect");
    case POLLING:
        throw stateFailure(COMMUNICATION_NO_CONNECTION_POLLING, "disconnect");
    case DEAD:
        log_.warn(ME, "already disconnected");
        return false;
    default:
        break;
    }
    // The queue is emptied before the server is told, so it stays empty also when the call below
    // throws. The status is then unchanged, as DEAD is set after a successful call.
    if (qos.getClearClientQueue()) {
        Lock guard(queueMutex_);
        if (queue_ != nullptr)
            queue_->clear();
    }
    bool result;
    {
        const ResponseTimeLimit limit(ownCallLimit());
        result = getConnection().disconnect(qos);
    }
    Lock guard(stateMutex_);
    // The timer needs no stop: its next call finds DEAD and does not arm itself again. A later
    // connect() sees DEAD and marks the shutdown as owed.
    setState(DEAD);
    return result;
}

// Requests

void ConnectionsHandler::stampSender(const MessageUnit &msgUnit) const
{
    // The sender is the session name in the stored connect qos, and it is written into the
    // caller's message. Queued messages get theirs when flushQueueUnlocked() sends them.
    const ConnectQosRef qos = connectQosRef();
    if (!qos.isNull())
        msgUnit.getQos().setSender(qos->getSessionQos().getSessionName());
}

std::string ConnectionsHandler::getProtocol()
{
    return getConnection().getProtocol();
}

bool ConnectionsHandler::shutdown()
{
    I_QuarvelConnection *plugin;
    {
        Lock lock(stateMutex_);
        plugin = connection_;
        if (plugin == nullptr)
            return false;
        // This call makes the owed shutdown itself, so shutdownIfOwed() need not repeat it. The
        // counter is raised in the same step, so that a connect waits for it.
        shutdownOwed_ = false;
        ++shutdownsRunning_;
    }
    // Lowers the counter also when the plug-in throws; otherwise awaitShutdowns() would wait for
    // ever.
    struct Done {
        ConnectionsHandler &handler;
        ~Done()
        {
            Lock lock(handler.stateMutex_);
            --handler.shutdownsRunning_;
            handler.changed_.notifyAll();
        }
    } done{*this};
    return plugin->shutdown();
}

std::string ConnectionsHandler::getLoginName()
{
    return getConnection().getLoginName();
}

bool ConnectionsHandler::isLoggedIn()
{
    return getConnection().isLoggedIn();
}

std::string ConnectionsHandler::ping(const std::string &qos)
{
    // A plug-in that is shut down, or logging in again for the timer, would call its state a
    // fault of the caller or an internal one: the connection is what is missing.
    const Snapshot before = snapshot();
    if (before.state != ALIVE && before.state != END && plugin() != nullptr)
        throw noConnection(before.state, "ping");
    try {
        return getConnection().ping(qos);
    } catch (const QuarvelException &e) {
        const Snapshot after = snapshot();
        // A communication error is passed on as it is, and so is another error when state and
        // epoch are as before. If they moved, the connection changed under the ping: ALIVE before
        // and POLLING after, for example, gives the polling variant of the no-connection error.
        if (e.isCommunication() || (after.state == before.state && after.epoch == before.epoch))
            throw;
        throw noConnection(after.state, "ping");
    }
}

// Sends while ALIVE, queues while POLLING. After a communication error the loop looks at the state
// again: with a positive delay it is now POLLING and the next round queues the request; without
// one it is DEAD and the first failure is thrown. If another thread has reconnected meanwhile, the
// request is tried again. Callers declare a Settle first, since the state may change in here.
template <typename Queue, typename Send>
auto ConnectionsHandler::sendOrQueue(const char *name, bool queueAhead, Queue queueAll, Send send)
    -> decltype(send())
{
    std::optional<QuarvelException> failure;
    bool mayFlush = true;
    for (;;) {
        const Snapshot now = snapshot();
        switch (now.state) {
        case START:
            throw stateFailure(COMMUNICATION_NO_CONNECTION, name);
        case DEAD:
            if (failure)
                throw QuarvelException(*failure);
            throw stateFailure(COMMUNICATION_NO_CONNECTION_DEAD, name);
        case POLLING:
            return queueAll();
        default:
            // END without a failure still tries the plug-in. After a failure it must leave the
            // loop, because toPollingOrDead() does nothing in END and the same send would be
            // repeated without end.
            if (failure && now.state != ALIVE)
                throw QuarvelException(*failure);
            break;
        }
        const Ahead ahead = queueAhead ? clearAhead(mayFlush) : Ahead::clear;
        if (ahead == Ahead::queueBehind)
            return queueAll();
        if (ahead == Ahead::recheck) {
            // One flush per request: if entries are left after it, the next round queues behind
            // them instead of flushing again.
            mayFlush = false;
            continue;
        }
        try {
            return send();
        } catch (const QuarvelException &e) {
            if (!e.isCommunication())
                throw QuarvelException(e);
            toPollingOrDead(&e, now.epoch);
            failure = e;
        }
    }
}

SubscribeReturnQos ConnectionsHandler::subscribe(const client::key::SubscribeKey &key,
                                                 const client::qos::SubscribeQos &qos)
{
    if (log_.call())
        log_.call(ME, "subscribe");
    if (log_.dump()) {
        log_.dump(ME, "::subscribe, the key is: " + key.toXml());
        log_.dump(ME, "::subscribe, the qos is: " + qos.toXml());
    }
    const Settle settle(*this);
    // The false lets a subscription go out without waiting for queued requests; for the same
    // reason it takes no publishMutex_.
    return sendOrQueue(
        "subscribe", false, [&] { return queueSubscribe(key, qos); },
        [&] { return getConnection().subscribe(key, qos); });
}

// For requests whose answer has to come from the server, which a queue cannot give: in POLLING
// they throw instead of being queued. A communication error changes the state for the requests
// that follow and is still thrown, with no second try.
template <typename Key, typename Qos, typename Request>
auto ConnectionsHandler::forwardWhileAlive(const char *name, const Key &key, const Qos &qos,
                                           Request request) -> decltype(request())
{
    if (log_.call())
        log_.call(ME, name);
    if (log_.dump()) {
        log_.dump(ME, std::string("::") + name + ", the key is: " + key.toXml());
        log_.dump(ME, std::string("::") + name + ", the qos is: " + qos.toXml());
    }
    const Settle settle(*this);
    const Snapshot now = snapshot();
    switch (now.state) {
    case START:
        throw stateFailure(COMMUNICATION_NO_CONNECTION, name);
    case POLLING:
        throw stateFailure(COMMUNICATION_NO_CONNECTION_POLLING, name);
    case DEAD:
        throw stateFailure(COMMUNICATION_NO_CONNECTION_DEAD, name);
    default:
        break;
    }
    try {
        return request();
    } catch (const QuarvelException &e) {
        if (e.isCommunication())
            toPollingOrDead(&e, now.epoch);
        throw QuarvelException(e);
    }
}

std::vector<MessageUnit> ConnectionsHandler::get(const client::key::SubscribeKey &key,
                                                 const client::qos::GetQos &qos)
{
    return forwardWhileAlive("get", key, qos, [&] { return getConnection().get(key, qos); });
}

std::vector<SubscribeReturnQos>
ConnectionsHandler::unSubscribe(const client::key::UnSubscribeKey &key,
                                const client::qos::UnSubscribeQos &qos)
{
    // A subscription made while polling can have two ids: the one queueSubscribe() gave out and
    // the one the server answered later. The caller may pass either, as queuedIds_ maps the
    // server's id to the given one. With "srv7" mapped to "loc1", a call for "loc1" is sent as
    // "srv7".
    client::key::UnSubscribeKey sent(key);
    std::string answered;
    {
        Lock lock(stateMutex_);
        if (queuedIds_.count(key.getOid()) != 0)
            answered = key.getOid();
        for (const auto &[server, given] : queuedIds_)
            if (given == key.getOid())
                answered = server;
    }
    if (!answered.empty())
        sent.setOid(answered);
    std::vector<SubscribeReturnQos> answers = forwardWhileAlive(
        "unSubscribe", sent, qos, [&] { return getConnection().unSubscribe(sent, qos); });
    if (!answered.empty()) {
        Lock lock(stateMutex_);
        // Reached after a success; when the request throws, the pair stays and the caller can try
        // again with the same id.
        queuedIds_.erase(answered);
    }
    return answers;
}

std::vector<PublishReturnQos> ConnectionsHandler::erase(const client::key::SubscribeKey &key,
                                                        const client::qos::EraseQos &qos)
{
    return forwardWhileAlive("erase", key, qos, [&] { return getConnection().erase(key, qos); });
}

// Keeps publishes in order by letting queued requests go first. The new one is queued behind them
// while a reconnect is still being handled (flushPending_), while the listener has declined the
// flush (flushHeld_), or once a flush was tried. After a flush, successful or not, the answer is
// recheck, because the attempt may have changed the state.
ConnectionsHandler::Ahead ConnectionsHandler::clearAhead(bool mayFlush)
{
    if (!hasQueuedRequests())
        return Ahead::clear;
    {
        Lock lock(stateMutex_);
        if (flushPending_ || flushHeld_)
            return Ahead::queueBehind;
    }
    if (!mayFlush)
        return Ahead::queueBehind;
    try {
        const ResponseTimeLimit limit(ownCallLimit());
        Lock lock(queueMutex_);
        flushQueueUnlocked(queue_, true);
    } catch (const QuarvelException &e) {
        log_.warn(ME, "Sending the queued requests before a publish failed: " + e.getMessage());
    }
    return Ahead::recheck;
}

PublishReturnQos ConnectionsHandler::publish(const MessageUnit &msgUnit)
{
    if (log_.call())
        log_.call(ME, "publish");
    if (log_.dump())
        log_.dump(ME, "::publish, the msgUnit is: " + msgUnit.toXml());
    const Settle settle(*this);
    // Held from the look at the queue until the send is over, so that no other publish or flush
    // gets in between. It stands after the Settle, so it is released before the listener is
    // called.
    Lock lock(publishMutex_);
    return sendOrQueue(
        "publish", true, [&] { return queuePublish(msgUnit); },
        [&] {
            stampSender(msgUnit);
            return getConnection().publish(msgUnit);
        });
}

void ConnectionsHandler::publishOneway(const std::vector<MessageUnit> &msgUnitArr)
{
    if (log_.call())
        log_.call(ME, "publishOneway");
    const Settle settle(*this);
    Lock lock(publishMutex_);
    // The answers of queuePublish() are dropped, as the caller expects none. The messages are
    // queued one by one, so an exception leaves the earlier ones in the queue; publishArr()
    // behaves alike.
    sendOrQueue(
        "publishOneway", true,
        [&] {
            for (const MessageUnit &msgUnit : msgUnitArr)
                queuePublish(msgUnit);
        },
        [&] {
            for (const MessageUnit &msgUnit : msgUnitArr)
                stampSender(msgUnit);
            getConnection().publishOneway(msgUnitArr);
        });
}

std::vector<PublishReturnQos>
ConnectionsHandler::publishArr(const std::vector<MessageUnit> &msgUnitArr)
{
    if (log_.call())
        log_.call(ME, "publishArr");
    const Settle settle(*this);
    Lock lock(publishMutex_);
    return sendOrQueue(
        "publishArr", true,
        [&] {
            std::vector<PublishReturnQos> answers;
            for (const MessageUnit &msgUnit : msgUnitArr)
                answers.push_back(queuePublish(msgUnit));
            return answers;
        },
        [&] {
            for (const MessageUnit &msgUnit : msgUnitArr)
                stampSender(msgUnit);
            return getConnection().publishArr(msgUnitArr);
        });
}

// Accessors

I_QuarvelConnection &ConnectionsHandler::getConnection() const
{
    I_QuarvelConnection *found = plugin();
    if (found == nullptr)
        throw QuarvelException(INTERNAL_ILLEGAL_ARGUMENT, ME + "::getConnection",
                               "the connection is still NULL: it is not assigned yet. You "
                               "probably called this method before a connection was made");
    return *found;
}

ConnectionsHandler::ConnectQosRef ConnectionsHandler::getConnectReturnQos()
{
    Lock lock(stateMutex_);
    return connectReturnQos_;
}

ConnectionsHandler::ConnectQosRef ConnectionsHandler::getConnectQos()
{
    // Gives the stored answer and not the request. While a first connect is still being polled,
    // that is the copy made by queueConnect().
    return getConnectReturnQos();
}

// The failsafe machinery

bool ConnectionsHandler::startPinger(bool withInitialPing)
{
    if (log_.call())
        log_.call(ME, "startPinger");
    Lock lock(stateMutex_);
    if (stopPinging_)
        return false;
    if (log_.trace())
        log_.trace(ME, "startPinger (no request to stop the pinger is active for the moment)");
    // An armed timer is left alone, except that withInitialPing moves it forward: after a loss the
    // first reconnect is due in 400 ms and not at the end of a ping interval of, say, 10000.
    if (pingerArmed_ && !withInitialPing) {
        if (log_.trace())
            log_.trace(ME, "startPinger: the pinger is already running. I will return without "
                           "starting a new thread");
        return false;
    }
    // Before a qos is stored, delay and interval come from a freshly made ConnectQosData.
    const qos::address::AddressBaseRef address =
        !connectQos_.isNull() ? connectQos_->getAddress()
                              : qos::ConnectQosData(global_, "", "", 0).getAddress();
    const long delay = address->getDelay();
    const long pingInterval = address->getPingInterval();
    if (log_.trace())
        log_.trace(ME, "startPinger(status=" + getStatusString(status_) +
                           "): parameters are: delay '" + std::to_string(delay) +
                           "' and pingInterval '" + std::to_string(pingInterval) +
                           " withInitialPing=" + lexical_cast<std::string>(withInitialPing));
    // Polling needs only the delay; the ping interval is that of pings while ALIVE.
    if (delay <= 0 || (status_ == ALIVE && !withInitialPing && pingInterval <= 0))
        return true;
    // The span covers one call, after which timeout() has to arm the timer again. With interval
    // 10000 and delay 5000 it is 10000 between pings while ALIVE and 5000 between reconnect
    // attempts.
    long span = status_ == ALIVE ? pingInterval : delay;
    if (withInitialPing)
        span = INITIAL_SPAN_MILLIS;
    // The key of an armed timer refreshes that entry, and 0 asks for a new one. The handler thus
    // has one entry at a time, and stopPinger() has one key to remove.
    timerKey_ = global_.getPingTimer().addOrRefreshTimeoutListener(this, span, nullptr,
                                                                   pingerArmed_ ? timerKey_ : 0);
    pingerArmed_ = true;
    return true;
}

void ConnectionsHandler::timeout(void *)
{
    // A shutdown owed since the last call goes first, so that a reconnect starts afresh.
    settle(true);
    awaitShutdowns();
    // Declared outside the try block and before connectMutex_, so the returns below also close a
    // lost connection and report with the lock released.
    const Settle settle(*this, true);
    try {
        std::uint64_t change = 0;
        std::string formerSessionId;
        {
            Lock lock(connectMutex_);
            ConnectionState state;
            {
                Lock guard(stateMutex_);
                // The entry that made this call is spent. A path that is to go on must arm the
                // timer again; pingServer(), failedAttempt() and afterReconnect() do so through
                // startPinger().
                pingerArmed_ = false;
                if (stopPinging_)
                    return;
                state = status_;
            }
            if (log_.call())
                log_.call(ME, "ping timeout occured with status '" + getStatusString(state) + "'");
            if (state == ALIVE) {
                pingServer();
                return;
            }
            if (state != POLLING)
                return;
            change = reconnect(formerSessionId);
        }
        // Outside the block that holds connectMutex_, because afterReconnect() waits for the
        // listener, which may itself call connect() or disconnect().
        if (change != 0)
            afterReconnect(change, formerSessionId);
    } catch (const std::exception &e) {
        // The timer is unarmed at this point or may be, so without a new start an unexpected
        // exception would silently end the pings and the polling.
        log_.error(ME, std::string("ping timeout failed, the pinger goes on: ") + e.what());
        try {
            startPinger(false);
        } catch (const std::exception &again) {
            log_.error(ME, std::string("The pinger cannot go on: ") + again.what());
        }
    }
}

void ConnectionsHandler::streamEnded()
{
    // With delay and ping interval both positive, the next ping finds the loss anyway. Otherwise
    // no ping is scheduled while ALIVE, so the timer is set to 1 ms and pingServer() finds the
    // loss on the timer's thread. Delay 5000 with interval 0 then leads to POLLING, delay 0 to
    // DEAD.
    Lock lock(stateMutex_);
    if (stopPinging_ || status_ != ALIVE || connectQos_.isNull())
        return;
    const qos::address::AddressBaseRef address = connectQos_->getAddress();
    if (address->getDelay() > 0 && address->getPingInterval() > 0)
        return;
    timerKey_ = global_.getPingTimer().addOrRefreshTimeoutListener(this, 1, nullptr,
                                                                   pingerArmed_ ? timerKey_ : 0);
    pingerArmed_ = true;
}

void ConnectionsHandler::pingServer()
{
    if (log_.trace())
        log_.trace(ME, "ping timeout: status is 'ALIVE'");
    I_QuarvelConnection *connection = plugin();
    if (connection == nullptr)
        return;
    const std::uint64_t epoch = snapshot().epoch;
    // Here a QuarvelException of any kind counts as a loss, not just a communication error. Other
    // exceptions go up to timeout(), which arms the timer again.
    try {
        {
            const ResponseTimeLimit limit(ownCallLimit());
            connection->ping(PING_QOS);
        }
        if (log_.trace())
            log_.trace(ME, "lowlevel ping returned: status is 'ALIVE'");
        startPinger(false);
    } catch (const QuarvelException &e) {
        if (log_.trace())
            log_.trace(ME, "lowlevel ping failed: " + e.toString());
        toPollingOrDead(&e, epoch);
    }
}

std::uint64_t ConnectionsHandler::reconnect(std::string &formerSessionId)
{
    if (log_.trace())
        log_.trace(ME, "ping timeout: status is 'POLLING'");
    I_QuarvelConnection *connection = plugin();
    const ConnectQosRef qos = connectQosRef();
    if (connection == nullptr || qos.isNull())
        return 0;
    try {
        if (log_.trace())
            log_.trace(ME, "ping timeout: going to retry a connection");
        // Read before the answer's id overwrites it, so that afterReconnect() can see whether the
        // old session was resumed.
        formerSessionId = qos->getSecretSessionId();
        ConnectQosRef answer;
        {
            const ResponseTimeLimit limit(ownCallLimit());
            answer = connection->connect(qos);
        }
        if (log_.trace())
            log_.trace(ME, "Successfully reconnected, ConnectRetQos: " + answer->toLogXml(""));
        int attempts;
        {
            Lock lock(stateMutex_);
            attempts = currentRetry_;
        }
        log_.info(ME, "Successfully reconnected as '" + answer->getSessionQos().getAbsoluteName() +
                          "' after " + std::to_string(attempts) + " attempts");
        qos->getSessionQos().setSecretSessionId(answer->getSecretSessionId());
        if (log_.trace())
            log_.trace(ME, "ping timeout: re-connection, the new connect returnQos: " +
                               answer->toLogXml(""));
        Lock lock(stateMutex_);
        connectReturnQos_ = answer;
        // Set in the same locked step that makes the state ALIVE. A publish that sees ALIVE
        // therefore sees this flag too, and lines up behind queued requests until afterReconnect()
        // has the listener's answer.
        flushPending_ = true;
        const std::uint64_t change = setState(ALIVE, true);
        // Lets afterReconnect() tell, once the listener has run without locks, whether this
        // connection is still the current one.
        epochOfChange_ = epoch_;
        return change;
    } catch (const QuarvelException &e) {
        failedAttempt(e.getMessage());
    } catch (const std::exception &e) {
        failedAttempt(e.what());
    }
    // For timeout() 0 means that there is nothing to follow up; failedAttempt() has already armed
    // the next try or set DEAD.
    return 0;
}

void ConnectionsHandler::failedAttempt(const std::string &message)
{
    if (log_.trace())
        log_.trace(ME, "timeout got exception: " + message);
    bool retry;
    {
        Lock lock(stateMutex_);
        // Counted before the test: with retries_ at 3 the first and second failure go on and the
        // third sets DEAD. At 0 the first failure ends the polling, and a negative value retries
        // without limit.
        ++currentRetry_;
        retry = retries_ < 0 || currentRetry_ < retries_;
        // A handle whose connection ended would fail every later attempt.
        shutdownOwed_ = true;
        if (!retry)
            setState(DEAD);
    }
    if (retry)
        startPinger(false);
}

void ConnectionsHandler::afterReconnect(std::uint64_t change, const std::string &formerSessionId)
{
    // The wait comes before connectMutex_ is taken, so that the listener can use the handler.
    // Meanwhile the connection may be lost or replaced, which is why status and epoch are tested
    // afterwards against the epoch saved by reconnect().
    const AliveOutcome outcome = awaitOutcome(change);
    Lock lock(connectMutex_);
    std::uint64_t epoch;
    {
        Lock guard(stateMutex_);
        epoch = epochOfChange_;
    }
    if (outcome.failed) {
        bool retry = false;
        {
            Lock guard(stateMutex_);
            // Cleared before the test, so that it happens also when the connection has changed;
            // left set, it would keep later publishes queueing behind old requests while ALIVE.
            flushPending_ = false;
            if (status_ != ALIVE || epoch_ != epoch)
                return;
            // A listener that throws undoes the reconnect and counts as a failed attempt. The
            // count is not reset on the way back to POLLING, so a listener that keeps failing uses
            // up the retries.
            ++currentRetry_;
            retry = retries_ < 0 || currentRetry_ < retries_;
            shutdownOwed_ = true;
            setState(retry ? POLLING : DEAD);
        }
        if (log_.trace())
            log_.trace(ME, "timeout got exception: " + outcome.failure);
        if (retry)
            startPinger(false);
        return;
    }
    // Taken before flushPending_ is cleared and held through the flush, so that no publish
    // overtakes the queued requests in between.
    Lock publish(publishMutex_);
    bool flush;
    std::string sessionId;
    {
        Lock guard(stateMutex_);
        flushPending_ = false;
        // When the listener answers false, the queue is held: new publishes line up behind its
        // entries until flushQueue() is called while ALIVE.
        flushHeld_ = !outcome.flush;
        flush = outcome.flush && status_ == ALIVE && epoch_ == epoch;
        sessionId = connectQos_->getSecretSessionId();
    }
    if (sessionId != formerSessionId && log_.trace())
        log_.trace(ME, "ping timeout: the server made a new session instead of resuming the old "
                       "one");
    if (flush) {
        try {
            const ResponseTimeLimit limit(ownCallLimit());
            Lock guard(queueMutex_);
            flushQueueUnlocked(queue_, true);
        } catch (const QuarvelException &e) {
            log_.warn(ME, "An exception occured when trying to asynchronously flush the contents "
                          "of the queue. Probably not all messages have been sent. These unsent "
                          "messages are still in the queue:" +
                              e.getMessage());
        } catch (...) {
            log_.warn(ME, "An exception occured when trying to asynchronously flush the contents "
                          "of the queue. Probably not all messages have been sent. These unsent "
                          "messages are still in the queue");
        }
    }
    // If the flush lost the connection and led to POLLING, the timer is armed already and this
    // call leaves it as it is; otherwise the regular pings resume.
    startPinger(false);
}

// Several requests can fail on one lost connection. The first to arrive with state ALIVE and the
// current epoch makes the change; a request of epoch 4 that fails after a reconnect has made it 5
// changes nothing. A positive delay decides for POLLING, else it is DEAD.
void ConnectionsHandler::toPollingOrDead(const QuarvelException *reason, std::uint64_t epoch)
{
    const std::string why = reason != nullptr ? ": " + reason->getMessage() : "";
    bool polling;
    {
        Lock lock(stateMutex_);
        // Another thread has handled this loss already, or a new connection is up.
        if (status_ != ALIVE || epoch_ != epoch)
            return;
        polling = failsafeUnlocked();
        if (polling) {
            log_.info(ME, "going into POLLING status:" + why);
            setState(POLLING);
            // A new outage starts with the full number of retries.
            currentRetry_ = 0;
        } else {
            log_.info(ME, "going into DEAD status since not in failsafe mode. For failsafe mode "
                          "set 'delay' to a positive long value, for example on the cmd line: "
                          "-delay 10000" +
                              why);
            setState(DEAD);
        }
        shutdownOwed_ = true;
    }
    if (polling)
        startPinger(true);
}

qos::ConnectQosData &ConnectionsHandler::queueConnect(const QuarvelException &cause)
{
    const ConnectQosRef qos = connectQosRef();
    if (log_.call())
        log_.call(ME, "::queueConnect with sessionQos: '" + qos->getSessionQos().getAbsoluteName() +
                          "'");
    // Polling needs a public session id that the caller chose: 1 is accepted, while 0 and negative
    // ids are refused with the cause of the failed connect in the message.
    const long pubSessionId = qos->getSessionQos().getPubSessionId();
    if (pubSessionId <= 0) {
        if (log_.trace())
            log_.trace(ME,
                       "::queueConnect, the public session id is '" + std::to_string(pubSessionId));
        throw QuarvelException(USER_CONNECT, ME + "::queueConnect",
                               "queueing connection request not possible because you did not "
                               "specify a positive public sessionId. The connect failed with " +
                                   cause.toString());
    }
    log_.warn(ME, "Got exception when connecting, polling now: " + cause.toString());
    {
        Lock lock(queueMutex_);
        // The connect itself is not put into the queue, since the timer repeats it from
        // connectQos_. The queue is made for the requests that follow.
        if (queue_ == nullptr && createQueue() && log_.trace())
            log_.trace(ME, "::queueConnect: created a client queue");
    }
    if (log_.trace())
        log_.trace(ME, "queueConnect: entry '" + qos->getSessionQos().getAbsoluteName() +
                           "' has been queued");
    qos::ConnectQosData *copy;
    {
        Lock lock(stateMutex_);
        // A copy, so that the caller's provisional answer is not the object that later reconnects
        // send. connectReturnQos_ owns it, and the connectMutex_ held by connect() keeps a
        // reconnect from replacing it before the caller has a reference of its own.
        connectReturnQos_ = new qos::ConnectQosData(*qos);
        copy = connectReturnQos_.getElement();
        setState(POLLING);
        currentRetry_ = 0;
    }
    startPinger(true);
    return *copy;
}

bool ConnectionsHandler::createQueue()
{
    // The caller holds queueMutex_ and has found queue_ null, so two threads do not create the
    // queue twice. False means that no connect has stored a qos yet.
    const ConnectQosRef qos = connectQosRef();
    if (qos.isNull())
        return false;
    // Named by the session that the application configured, not by the server's answer.
    queue::I_Queue *created = &queue::QueueFactory::getFactory().getPlugin(
        global_, qos->getClientQueueProperty(), "", "", qos->getSessionQos().getRelativeName());
    // The pointer is set with both queueMutex_ and stateMutex_ held, so one of them is enough to
    // read it; getQueue() makes use of that.
    Lock lock(stateMutex_);
    queue_ = created;
    return true;
}

PublishReturnQos ConnectionsHandler::queuePublish(const MessageUnit &msgUnit)
{
    Lock lock(queueMutex_);
    if (queue_ == nullptr) {
        if (log_.trace())
            log_.trace(ME + ":queuePublish", "creating a client queue ...");
        if (!createQueue())
            throw QuarvelException(INTERNAL_PUBLISH, ME + "::queuePublish",
                                   "need to create a queue but the connectQos is NULL (probably "
                                   "never connected)");
        if (log_.trace())
            log_.trace(ME + ":queuePublish", "created a client queue");
    }
    const std::string oid = msgUnit.getKey().getOid();
    // The answer is made up here, with the state for queued, because no server has seen the
    // message yet. The entry carries the message's priority and a time stamp that does not repeat
    // in this process.
    PublishReturnQos answer(global_);
    answer.setKeyOid(oid);
    answer.setState(Constants::INFO_QUEUED);
    queue_->put(queue::PublishQueueEntry(global_, msgUnit, msgUnit.getQos().getPriority(),
                                         TimestampFactory::getInstance().getTimestamp()));
    if (log_.trace())
        log_.trace(ME, "queuePublish: entry '" + oid + "' has been queued");
    return answer;
}

SubscribeReturnQos ConnectionsHandler::queueSubscribe(const client::key::SubscribeKey &key,
                                                      const client::qos::SubscribeQos &qos)
{
    Lock lock(queueMutex_);
    if (queue_ == nullptr) {
        if (log_.trace())
            log_.trace(ME + ":queueSubscribe", "creating a client queue ...");
        if (!createQueue())
            throw QuarvelException(INTERNAL_SUBSCRIBE, ME + "::queueSubscribe",
                                   "need to create a queue but the connectQos is NULL (probably "
                                   "never connected)");
        if (log_.trace())
            log_.trace(ME + ":queueSubscribe", "created a client queue");
    }
    // The time stamp makes the id unique within the process: immutable id "client/joe/1" and time
    // stamp 5 give the prefix followed by "client/joe/1-5".
    const std::string subscriptionId =
        std::string(Constants::SUBSCRIPTIONID_PREFIX) + global_.getImmutableId() + "-" +
        std::to_string(TimestampFactory::getInstance().getTimestamp());
    qos::StatusQosData status(global_);
    status.setSubscriptionId(subscriptionId);
    status.setState(Constants::INFO_QUEUED);
    // Written into the caller's qos before the entry is made from it, so that sendQueued() can
    // later compare this id with the one in the server's answer.
    qos.setSubscriptionId(subscriptionId);
    queue_->put(queue::SubscribeQueueEntry(global_, key, qos, qos.getData().getPriority(),
                                           TimestampFactory::getInstance().getTimestamp()));
    if (log_.trace())
        log_.trace(ME, "queueSubscribe: entry '" + key.getOid() +
                           "' has been queued with subscriptionId=" + subscriptionId);
    return SubscribeReturnQos(global_, status);
}

long ConnectionsHandler::flushQueue()
{
    if (log_.call())
        log_.call(ME, "flushQueue");
    const Settle settle(*this);
    Lock publish(publishMutex_);
    Lock lock(queueMutex_);
    // A queue opened here may already hold requests of an earlier life, so it is created even
    // though nothing was queued by this handler.
    if (queue_ == nullptr) {
        if (connectQosRef().isNull()) {
            log_.error(ME + ".flushQueue",
                       "need to create a queue but the connectQos is NULL (probably never "
                       "connected)");
            return 0;
        }
        if (log_.trace())
            log_.trace(ME + ".flushQueue", "creating the client queue ...");
        createQueue();
        if (queue_->empty()) {
            if (log_.trace())
                log_.trace(ME + ".flushQueue", "Created queue [" + queue_->getType() + "][" +
                                                   queue_->getVersion() +
                                                   "], it is empty, nothing to do.");
            return 0;
        }
        log_.info(ME + ".flushQueue", "Created queue [" + queue_->getType() + "][" +
                                          queue_->getVersion() + "] which contains " +
                                          std::to_string(queue_->getNumOfEntries()) + " entries.");
    }
    {
        Lock guard(stateMutex_);
        // A flush asked for while ALIVE ends the hold that the listener's answer had set; in other
        // states the hold remains.
        if (status_ == ALIVE)
            flushHeld_ = false;
    }
    const ResponseTimeLimit limit(ownCallLimit());
    return flushQueueUnlocked(queue_, true);
}

// Sends the queue one priority at a time and returns how many requests it removed, 0 for a null or
// empty queue, or -1 when there is no live connection. A loss throws at once and leaves the unsent
// requests queued. Callers hold publishMutex_, so no publish comes between the entries.
long ConnectionsHandler::flushQueueUnlocked(queue::I_Queue *queue, bool removeSent)
{
    if (log_.call())
        log_.call(ME, "flushQueueUnlocked");
    Lock lock(queueMutex_);
    if (queue == nullptr || queue->empty())
        return 0;
    const Snapshot at = snapshot();
    if (at.state != ALIVE || plugin() == nullptr)
        return -1;
    log_.info(ME, "Queue [" + queue->getType() + "][" + queue->getVersion() + "] contains " +
                      std::to_string(queue->getNumOfEntries()) +
                      " entries, we send them to the server");
    long sent = 0;
    std::optional<QuarvelException> refused;
    for (;;) {
        // Looked at again before each sweep: a lost or renewed connection ends the loop, and the
        // rest of the queue waits for another flush.
        const Snapshot now = snapshot();
        if (now.state != ALIVE || now.epoch != at.epoch || queue->empty())
            break;
        if (log_.trace())
            log_.trace(ME, "flushQueueUnlocked: flushing one priority sweep");
        const queue::EntryVector entries = queue->peekWithSamePriority(-1, -1);
        long removed = 0;
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            if (log_.trace())
                log_.trace(ME, "sending the content to quarvel: " + (*entry)->toXml());
            // The sender is set at the time of sending, from the latest answer, because the
            // session may have changed since the request was queued.
            const ConnectQosRef answered = getConnectReturnQos();
            if (!answered.isNull())
                (*entry)->setSender(answered->getSessionQos().getSessionName());
            try {
                sendQueued(**entry);
                if (log_.trace())
                    log_.trace(ME, "content to quarvel successfully sent");
            } catch (const QuarvelException &e) {
                if (isLostConnection(e)) {
                    toPollingOrDead(&e, at.epoch);
                    throw QuarvelException(e);
                }
                // The server has answered: sending it again would be refused again.
                log_.warn(ME, "The server refused the queued " + (*entry)->getEmbeddedType() +
                                  " request, it is dropped: " + e.getMessage());
                // The first refusal is kept and thrown at the end, so that a refused request does
                // not hold up those behind it. Of three requests with the second refused, all
                // three leave the queue, and then the exception for the second is thrown.
                if (!refused)
                    refused = e;
            }
            // Removed as soon as it is sent, so that a failure resends only what did not go.
            if (removeSent) {
                const int gone = queue->randomRemove(entry, entry + 1);
                removed += gone;
                sent += gone;
            }
        }
        // A sweep that removes nothing would peek the same requests again and send them without
        // end. For that reason there is also just one sweep when removeSent is false.
        if (!removeSent || removed == 0) {
            if (removeSent)
                log_.warn(ME, "The queue removed none of the requests sent, the flush stops");
            break;
        }
    }
    if (refused)
        throw QuarvelException(*refused);
    return sent;
}

void ConnectionsHandler::sendQueued(const queue::MsgQueueEntry &entry)
{
    // A subscription needs more than a send: the application already holds the id from
    // queueSubscribe(), and the server may answer with another. The pair is kept for unSubscribe()
    // and queuedSubscriptionId().
    const auto *subscribe = dynamic_cast<const queue::SubscribeQueueEntry *>(&entry);
    if (subscribe == nullptr) {
        entry.send(*this);
        return;
    }
    // Counts subscriptions on their way, so that queuedSubscriptionId() can wait for the pair. The
    // lock at the end of the method is declared later and so released first, before this
    // destructor takes stateMutex_; a waiter therefore wakes with the pair stored, or without one
    // after a failed send.
    struct InFlush {
        ConnectionsHandler &handler;
        explicit InFlush(ConnectionsHandler &h) : handler(h)
        {
            Lock lock(handler.stateMutex_);
            ++handler.subscribesInFlush_;
        }
        ~InFlush()
        {
            Lock lock(handler.stateMutex_);
            --handler.subscribesInFlush_;
            handler.changed_.notifyAll();
        }
    } inFlush(*this);
    entry.send(*this);
    const std::string given = subscribe->getSubscribeQos().getData().getSubscriptionId();
    const std::string answered = subscribe->getSubscribeReturnQos().getSubscriptionId();
    if (given.empty() || answered.empty() || answered == given)
        return;
    if (log_.trace())
        log_.trace(ME, "The server answered the queued subscription '" + given + "' as '" +
                           answered + "'");
    Lock lock(stateMutex_);
    queuedIds_[answered] = given;
}

std::string ConnectionsHandler::queuedSubscriptionId(const std::string &answeredId, bool awaitFlush)
{
    // The server's id may be known to a caller before sendQueued() has stored the pair, so with
    // awaitFlush this waits until no subscription is being sent. The thread that sends one must
    // not ask for that, as it would wait for itself. An id without a pair gives an empty string.
    Lock lock(stateMutex_);
    while (awaitFlush && subscribesInFlush_ > 0)
        changed_.wait(lock, CONDITION_ROUND_MILLIS);
    const auto found = queuedIds_.find(answeredId);
    return found != queuedIds_.end() ? found->second : "";
}

bool ConnectionsHandler::hasQueuedSubscriptions() const
{
    // A subscription still being sent counts too, as its pair may yet be added.
    Lock lock(stateMutex_);
    return subscribesInFlush_ > 0 || !queuedIds_.empty();
}

queue::I_Queue *ConnectionsHandler::getQueue()
{
    {
        // Without queueMutex_, which a flush holds while it waits for the server's answers.
        Lock lock(stateMutex_);
        if (queue_ != nullptr)
            return queue_;
    }
    Lock lock(queueMutex_);
    // Looked at again, because another thread may have made the queue while this one waited for
    // queueMutex_. The handler keeps the ownership of what it returns.
    if (queue_ == nullptr) {
        if (connectQosRef().isNull())
            return nullptr;
        if (log_.trace())
            log_.trace(ME + ".getQueue", "creating the client queue ...");
        createQueue();
        log_.info(ME + ".getQueue", "Created queue [" + queue_->getType() + "][" +
                                        queue_->getVersion() + "] which contains " +
                                        std::to_string(queue_->getNumOfEntries()) + " entries.");
    }
    return queue_;
}

bool ConnectionsHandler::hasQueuedRequests() const
{
    // Waits for a running flush, which holds queueMutex_, so the caller sees the queue as that
    // flush left it.
    Lock lock(queueMutex_);
    return queue_ != nullptr && !queue_->empty();
}

queue::I_Queue *ConnectionsHandler::releaseQueue()
{
    // Passes the ownership to the caller. The handler's destructor then has nothing to delete, and
    // the next request that needs a queue creates a new one.
    Lock lock(queueMutex_);
    queue::I_Queue *released = queue_;
    Lock guard(stateMutex_);
    queue_ = nullptr;
    return released;
}

void ConnectionsHandler::adoptQueue(queue::I_Queue *queue)
{
    Lock lock(queueMutex_);
    // The handler owns the adopted queue and deletes the one it had, so adopting its own queue
    // again must change nothing; otherwise it would keep a deleted one. Null leaves the handler
    // without a queue until one is needed.
    if (queue == queue_)
        return;
    delete queue_;
    Lock guard(stateMutex_);
    queue_ = queue;
}

} // namespace org::quarvel::util::dispatch
