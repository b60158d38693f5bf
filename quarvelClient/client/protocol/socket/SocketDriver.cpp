// Lock order: mutex_ or pingMutex_ (never both), stateMutex_, the mutex of the deferred
// destructions, then the C library's (the callback server's stateMutex). endMutex_ is taken
// with none of them held; the stream end listener runs under it.
// freeQuarvelAccessUnparsed() runs with none of them held. A ping goes out beside a request that
// holds mutex_: it holds pingMutex_ and counts as a side use of the handle, which keeps the handle
// from being freed until it ends.
#include "quarvelClient/client/protocol/socket/SocketDriver.h"

#include "quarvelClient/client/I_Callback.h"
#include "quarvelClient/client/protocol/I_ProgressListener.h"
#include "quarvelClient/client/protocol/ResponseTimeLimit.h"
#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/cBridge.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/qos/ConnectQosFactory.h"
#include "quarvelClient/util/thread/Lock.h"
#include "quarvelClient/util/thread/Thread.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace org::quarvel::client::protocol::socket {

using util::Global;
using util::QuarvelException;
using util::thread::Lock;

namespace {

constexpr const char *NO_TRANSACTION = "<transactioninfo/>";
constexpr const char *CATEGORY = "org.quarvel.client.protocol.socket";
// The waiting loops below sleep in rounds of this length and test their condition again after each
// one, so a round that ends early or without a notification does no harm.
constexpr long CONDITION_ROUND_MILLIS = 1000;
/// Beyond its own limit, after which the C library reports a ping that got no answer.
constexpr long PING_GRACE_MILLIS = 200;
/// How often the watch of a ping looks at the traffic within its span.
constexpr long PING_LOOKS_PER_SPAN = 4;
/// The longest ping limit that is watched, the default response time-out of 24.8 days included;
/// a longer one could overflow the watch's clock.
constexpr long LONGEST_WATCHED_PING_MILLIS = 2147483647;

/// The driver whose update callback this thread runs, and whether it is inside the client then.
thread_local const SocketDriver *updatingDriver = nullptr;
// ClientUse sets this, and clearCallbackClient() reads it to leave the calling thread's own update
// out of those it waits for.
thread_local const SocketDriver *inClientOf = nullptr;
/// The driver whose connection this thread reads while it runs an update callback.
thread_local const SocketDriver *readingFor = nullptr;

using CText = std::unique_ptr<char, void (*)(void *)>;

// Ties a text allocated by the C library to quarvelFree, so that it is released on every way out,
// exceptions included.
CText owned(char *text)
{
    return CText(text, &quarvelFree);
}

const char *orEmpty(const char *text)
{
    return text != nullptr ? text : "";
}

/// "socket://" host ":" port of the callback server; the host changes under its stateMutex.
std::string callbackAddressOf(CallbackServerUnparsed &cb)
{
    pthread_mutex_lock(&cb.stateMutex);
    const std::string host = orEmpty(cb.callbackHost);
    const int port = cb.callbackPort;
    pthread_mutex_unlock(&cb.stateMutex);
    return "socket://" + host + ":" + std::to_string(port);
}

// Runs the given work when the scope ends, also when an exception leaves it. The callbacks use it
// to put thread-local marks back.
template <typename Work>
class Restore {
public:
    explicit Restore(Work work) : work_(work) {}
    ~Restore() { work_(); }
    Restore(const Restore &) = delete;
    Restore &operator=(const Restore &) = delete;

private:
    Work work_;
};

/// Shortens one of the handle's response time limits to the calling thread's ResponseTimeLimit
/// for one request. The requests under the driver's mutex change responseTimeout, the pings under
/// pingMutex_ pingResponseTimeout; the C library reads both while the other kind waits.
class LimitedWait {
public:
    explicit LimitedWait(long &field)
        : field_(field), own_(__atomic_load_n(&field, __ATOMIC_RELAXED))
    {
        // With an own limit of 60000 and a thread limit of 500 the field holds 500 during the
        // request, and the destructor puts 60000 back even if the request throws. Without a thread
        // limit the same value is stored again.
        __atomic_store_n(&field_, ResponseTimeLimit::applyTo(own_), __ATOMIC_RELAXED);
    }
    ~LimitedWait() { __atomic_store_n(&field_, own_, __ATOMIC_RELAXED); }
    LimitedWait(const LimitedWait &) = delete;
    LimitedWait &operator=(const LimitedWait &) = delete;

private:
    long &field_;
    const long own_;
};

/// A request through the handle, within the thread's time limit; throws its error record.
template <typename Call>
auto requested(QuarvelAccessUnparsed *handle, Call call)
{
    // The record starts zeroed, so an empty errorCode after the call means success.
    ExceptionStruct e{};
    const LimitedWait limited(handle->responseTimeout);
    auto answer = call(&e);
    if (e.errorCode[0] != '\0')
        throw e;
    return answer;
}

/// As requested(), for a request that answers with a text, within the limit of that field of the
/// handle: no text is a failure too.
template <typename Call>
CText requestedText(long &limitField, Call call)
{
    ExceptionStruct e{};
    const LimitedWait limited(limitField);
    // The text gets its owner before the error check, so an answer that comes together with an
    // error code is still released by the throw.
    CText returned = owned(call(&e));
    if (returned == nullptr || e.errorCode[0] != '\0')
        throw e;
    return returned;
}

template <typename Call>
CText requestedText(QuarvelAccessUnparsed *handle, Call call)
{
    return requestedText(handle->responseTimeout, call);
}

/// Ends the handle's connection, so that the requests that wait for an answer or block in a write
/// fail at once, also while the thread that reads the connection is inside an update. The handle
/// must stay allocated meanwhile.
void breakConnection(QuarvelAccessUnparsed *handle)
{
    if (handle != nullptr)
        handle->endConnection(handle);
}

/// Ends the connection of a ping that has not come back within its limit and a grace. The C
/// library times the wait for the answer, not the write, which may wait behind another request's
/// write, or whose answer may come behind a large message that the peer sends slowly. While the
/// traffic moves (C handle's trafficMoved: the peer takes our bytes, or sends while it holds none
/// of ours) the peer is alive: the limit runs from when it last moved, so that a peer that takes
/// none of our bytes is taken for lost, whatever it sends.
class PingWatch : public util::thread::Thread {
public:
    // The clock starts here, not when the thread first runs, so a slow thread start does not
    // lengthen the limit. A limit of 5000 gives a span of 5200 milliseconds.
    PingWatch(QuarvelAccessUnparsed *handle, long millis)
        : handle_(handle), since_(std::chrono::steady_clock::now()),
          span_(std::chrono::milliseconds(millis + PING_GRACE_MILLIS))
    {
    }
    // Sets done_ under the mutex and wakes run(), then joins with the mutex free, because run()
    // needs it to see done_. The join has to happen here, while the members that run() uses still
    // exist.
    ~PingWatch() override
    {
        {
            Lock lock(mutex_);
            done_ = true;
            changed_.notifyAll();
        }
        join();
    }
    PingWatch(const PingWatch &) = delete;
    PingWatch &operator=(const PingWatch &) = delete;

    bool fired()
    {
        Lock lock(mutex_);
        return fired_;
    }

    void run() override
    {
        {
            Lock lock(mutex_);
            // The first call only fills the mark as a baseline; its result is ignored, so traffic
            // from before the watch does not count.
            QuarvelTrafficMark mark{};
            handle_->trafficMoved(handle_, &mark);
            auto movedAt = since_;
            // A span of 5200 milliseconds is looked at every 1300.
            const auto look =
                std::chrono::duration_cast<std::chrono::milliseconds>(span_) / PING_LOOKS_PER_SPAN;
            for (;;) {
                // Tested before the time left, so a ping that has already come back does not get
                // its connection ended, even if the span is over by then.
                if (done_)
                    return;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    movedAt + span_ - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                changed_.wait(lock,
                              static_cast<long>(std::max<long>(1, std::min(left, look).count())));
                // Any movement restarts the span. If traffic last moved at the look 1300
                // milliseconds after the start, a span of 5200 runs out at about 6500.
                if (handle_->trafficMoved(handle_, &mark))
                    movedAt = std::chrono::steady_clock::now();
            }
            // Set before the connection is broken: the ping fails because of the break, and by
            // then fired() must already tell it why.
            fired_ = true;
        }
        // Called with mutex_ released, so that fired() and the destructor are not held up by it.
        breakConnection(handle_);
    }

private:
    QuarvelAccessUnparsed *const handle_;
    const std::chrono::steady_clock::time_point since_;
    const std::chrono::steady_clock::duration span_;
    util::thread::MutexClass mutex_;
    util::thread::Condition changed_;
    bool done_ = false;
    bool fired_ = false;
};

/// Drivers whose deletion waits for the end of a release, counted by their Global.
struct Deferred {
    util::thread::MutexClass mutex;
    util::thread::Condition ended;
    // An entry exists only while its count is above zero; awaitDeferredDestructions() relies on
    // this when it tests for a missing key or an empty map.
    std::map<const Global *, int> counts;
};

Deferred &deferred()
{
    static auto *instance = new Deferred; // drivers may go during static destruction
    return *instance;
}

} // namespace

// Use of the current handle without mutex_. While one exists, awaitSideUses() keeps the handle
// from being freed. The handle is null when none is in service, so callers have to test it.
class SocketDriver::SideUse {
public:
    explicit SideUse(SocketDriver &driver) : driver_(driver)
    {
        Lock lock(driver_.stateMutex_);
        // Reading the handle and recording its use happen under one lock. Otherwise
        // freeResources() could retire the handle in between, and awaitSideUses() would miss this
        // use.
        handle_ = driver_.sideHandle_;
        if (handle_ != nullptr)
            driver_.sideUses_.push_back(handle_);
    }
    ~SideUse()
    {
        if (handle_ == nullptr)
            return;
        Lock lock(driver_.stateMutex_);
        auto &uses = driver_.sideUses_;
        // The list holds one entry per use, so the same handle may stand in it several times. Only
        // one entry is removed here, and the uses of other threads remain counted.
        uses.erase(std::find(uses.begin(), uses.end(), handle_));
        driver_.stateChanged_.notifyAll();
    }
    SideUse(const SideUse &) = delete;
    SideUse &operator=(const SideUse &) = delete;

    QuarvelAccessUnparsed *handle() const { return handle_; }

private:
    SocketDriver &driver_;
    QuarvelAccessUnparsed *handle_;
};

// One message's stay in the callback client. It takes the client pointer and counts itself under
// the same lock, so clearCallbackClient() either sees the count and waits, or this object sees a
// null client and stays out.
class SocketDriver::ClientUse {
public:
    explicit ClientUse(SocketDriver &driver) : driver_(driver)
    {
        Lock lock(driver_.stateMutex_);
        client_ = driver_.callbackClient_;
        if (client_ != nullptr) {
            ++driver_.updatesInClient_;
            inClientOf = &driver_;
        }
    }
    ~ClientUse()
    {
        if (client_ == nullptr)
            return;
        Lock lock(driver_.stateMutex_);
        inClientOf = nullptr;
        --driver_.updatesInClient_;
        driver_.stateChanged_.notifyAll();
    }
    ClientUse(const ClientUse &) = delete;
    ClientUse &operator=(const ClientUse &) = delete;

    I_Callback *client() const { return client_; }

private:
    SocketDriver &driver_;
    I_Callback *client_;
};

// Builds the handle but does not connect it. If the C library returns no handle, the driver still
// comes into being, with connection_ null: initialize() then throws, while connect() tries to
// build a new handle.
SocketDriver::SocketDriver(Global &global, std::string instanceName)
    : mutex_(false), pingMutex_(false), instanceName_(std::move(instanceName)),
      me_("SocketDriver-" + instanceName_), global_(global), log_(global.getLog(CATEGORY)),
      statusQosFactory_(global), msgKeyFactory_(global), msgQosFactory_(global)
{
    if (log_.call())
        log_.call("SocketDriver", "getInstance for " + instanceName_);
    ReleaseOnExit release(*this);
    argsStructP_ = new util::ArgsStruct;

    util::Property &properties = global_.getProperty();
    // The C library gets its settings through the arguments that fillArgs copies below, so the
    // level has to be set before that. A logLevel that is already configured is left alone.
    if (!properties.propertyExists("logLevel", true)) {
        if (log_.trace() || log_.call())
            properties.setProperty("logLevel", "TRACE", true);
        else if (log_.dump())
            properties.setProperty("logLevel", "DUMP", true);
    }
    global_.fillArgs(*argsStructP_);

    translated("Constructor", true, [this] {
        if (!createHandle()) {
            log_.error(me(), "Allocation of C SOCKET library failed");
            return;
        }
        if (log_.dump()) {
            log_.dump(me(), "C properties:");
            dumpProperties(connection_->properties);
        }
    });
}

// Retires the handle under mutex_, frees it with the mutex released, and then waits until every
// release has reported back. Exceptions are caught, because one that left a destructor would end
// the process.
SocketDriver::~SocketDriver()
{
    if (log_.call())
        log_.call(me(), "~SocketDriver()");
    try {
        {
            Lock lock(mutex_);
            freeResources(true);
        }
        releaseRetired();
    } catch (...) {
        log_.error(me(), "Unexpected catch in ~SocketDriver()");
    }
    // handleReleased() still reaches into this object through its ticket, so the members must not
    // go before the last release has ended.
    awaitReleases();
}

// Deletes the driver, also when called from one of its own update callbacks. There a plain delete
// could wait forever for a release that itself waits for this thread. So the resources are given
// up first, and if a release is still running, the deletion is left to endRelease().
void SocketDriver::destroy(SocketDriver *driver)
{
    if (updatingDriver != driver) {
        delete driver;
        return;
    }
    // Done before mutex_ is requested: another thread may hold it while waiting for an answer, and
    // gives it back once the connection ends.
    driver->endConnection();
    {
        Lock lock(driver->mutex_);
        driver->freeResources(true);
    }
    driver->releaseRetired();
    {
        Lock lock(driver->stateMutex_);
        // Tested under the same mutex as the countdown in endRelease(). Either the release is
        // still counted and will see destroyWhenReleased_, or it is over and the delete below
        // runs; exactly one side deletes.
        if (driver->releasesInFlight_ > 0) {
            Lock count(deferred().mutex);
            // Counted while stateMutex_ is still held, so endRelease() cannot count this driver
            // down before it has been counted up.
            ++deferred().counts[&driver->global_];
            driver->destroyWhenReleased_ = true;
            return;
        }
    }
    delete driver;
}

// Waits until no deferred driver of the given Global is left; null waits for those of all Globals.
// It must not run inside an update whose end such a deletion needs.
void SocketDriver::awaitDeferredDestructions(const Global *global)
{
    Deferred &all = deferred();
    Lock lock(all.mutex);
    while (global == nullptr ? !all.counts.empty() : all.counts.count(global) != 0)
        all.ended.wait(lock, CONDITION_ROUND_MILLIS);
}

// Makes a handle from argsStructP_ and puts it into service. It returns false when the C library
// gives none; the arguments then stay with argsStructP_ for freeResources() to retire.
bool SocketDriver::createHandle()
{
    // The ticket carries the driver and the arguments to handleReleased(), since argsStructP_ may
    // belong to a newer handle by then.
    auto *ticket = new Ticket{this, argsStructP_};
    QuarvelAccessUnparsed *handle =
        getQuarvelAccessUnparsed(argsStructP_->argc, argsStructP_->argv);
    if (handle == nullptr) {
        delete ticket;
        return false;
    }
    handle->callerData = this;
    handle->logFunction = socketLogCallback;
    handle->logData = this;
    handle->releasedFunction = handleReleased;
    handle->releasedData = ticket;
    handle->streamEndedFunction = streamEndedCallback;
    connection_ = handle;
    // The handle is offered to side users last, once its callbacks and callerData are set.
    Lock lock(stateMutex_);
    sideHandle_ = handle;
    return true;
}

// Takes the handle and its arguments out of service without freeing them; they wait in retired_
// for releaseRetired(), which has to run after mutex_ is given back. With false it only logs, so
// translated() can call it for every failure.
void SocketDriver::freeResources(bool releaseHandle)
{
    if (log_.call())
        log_.call(me(), std::string("freeResources(") + (releaseHandle ? "true" : "false") +
                            ") connection_=" +
                            (connection_ ? util::lexical_cast<std::string>(
                                               static_cast<const void *>(connection_))
                                         : "0"));
    if (!releaseHandle || (connection_ == nullptr && argsStructP_ == nullptr))
        return;
    retired_.push_back({connection_, argsStructP_});
    if (connection_ != nullptr) {
        Lock lock(stateMutex_);
        // Counted at retirement and not when the freeing starts, so awaitReleases() and destroy()
        // also see a release that has yet to begin. Clearing sideHandle_ in the same block stops
        // new side uses.
        ++releasesInFlight_;
        sideHandle_ = nullptr;
    }
    connection_ = nullptr;
    argsStructP_ = nullptr;
    sessionOnHandle_ = false;
}

void SocketDriver::releaseRetired()
{
    std::vector<Retired> batch;
    {
        Lock lock(mutex_);
        // The swap hands each retired entry to exactly one caller, so two threads that arrive here
        // together do not free the same handle twice.
        batch.swap(retired_);
    }
    // The handle goes first: its property store points into the arguments.
    for (const Retired &retired : batch) {
        if (retired.handle != nullptr) {
            awaitSideUses(retired.handle);
            freeQuarvelAccessUnparsed(retired.handle);
        } else if (retired.args != nullptr) {
            // Only an entry without a handle frees its arguments here. Those of a handle are freed
            // by handleReleased(), through the ticket.
            Global::freeArgs(*retired.args);
            delete retired.args;
        }
    }
}

// Returns once no side use of the retired handle is left. If some are running, it breaks the
// connection so that they fail instead of waiting out their limits.
void SocketDriver::awaitSideUses(QuarvelAccessUnparsed *handle)
{
    const auto used = [&] {
        return std::find(sideUses_.begin(), sideUses_.end(), handle) != sideUses_.end();
    };
    {
        // A block of its own, so that stateMutex_ is free while the connection is broken and the
        // running uses can sign off.
        Lock lock(stateMutex_);
        if (!used())
            return;
    }
    // A retired handle gets no new side use; the running ones end once the connection has.
    breakConnection(handle);
    Lock lock(stateMutex_);
    while (used())
        stateChanged_.wait(lock, CONDITION_ROUND_MILLIS);
}

void SocketDriver::endConnection()
{
    // The requests that wait on the connection end first, and give mutex_ back.
    const SideUse use(*this);
    // The side use keeps the handle allocated during the call, even if another thread retires it
    // at this moment.
    breakConnection(use.handle());
}

// Called by the C library when it has released a handle. Only now may the arguments go, because
// the handle's property store pointed into them.
void SocketDriver::handleReleased(void *data)
{
    auto *ticket = static_cast<Ticket *>(data);
    SocketDriver *driver = ticket->driver;
    Global::freeArgs(*ticket->args);
    delete ticket->args;
    delete ticket;
    // Last on purpose: this call may delete the driver, so nothing of it may be touched
    // afterwards.
    driver->endRelease();
}

void SocketDriver::streamEndedCallback(QuarvelAccessUnparsed *handle)
{
    auto *driver = static_cast<SocketDriver *>(handle->callerData);
    {
        // A handle taken out of use tells nothing of the current connection.
        Lock lock(driver->stateMutex_);
        if (driver->sideHandle_ != handle)
            return;
    }
    // The listener runs under endMutex_, so removeStreamEndListener() on another thread returns
    // only after a running call is over, and the owner can then go. A listener should therefore be
    // short and must not wait for a thread that is removing it.
    Lock lock(driver->endMutex_);
    if (driver->streamEndListener_)
        driver->streamEndListener_();
}

void SocketDriver::setStreamEndListener(const void *owner, std::function<void()> listener)
{
    // A new listener replaces the one before, whoever owned that.
    Lock lock(endMutex_);
    streamEndOwner_ = owner;
    streamEndListener_ = std::move(listener);
}

void SocketDriver::removeStreamEndListener(const void *owner)
{
    Lock lock(endMutex_);
    // An owner that was replaced in the meantime removes nothing, so its late cleanup does not
    // silence its successor.
    if (streamEndOwner_ != owner)
        return;
    streamEndOwner_ = nullptr;
    streamEndListener_ = nullptr;
}

// Ends one release, and deletes the driver if destroy() left that to the last one.
void SocketDriver::endRelease()
{
    bool destroyNow;
    {
        Lock lock(stateMutex_);
        destroyNow = --releasesInFlight_ == 0 && destroyWhenReleased_;
        // Notified while the mutex is held. A destructor waiting in awaitReleases() can finish as
        // soon as the mutex is free, and the condition would be gone with the object.
        stateChanged_.notifyAll();
    }
    if (!destroyNow)
        return;
    // Copied to a local because the member goes with the object in the next line.
    const Global *global = &global_;
    delete this;
    Deferred &all = deferred();
    Lock lock(all.mutex);
    // Counted down only after the delete, so that awaitDeferredDestructions() returns when the
    // driver is really gone and its Global is no longer used.
    if (--all.counts[global] == 0)
        all.counts.erase(global);
    all.ended.notifyAll();
}

void SocketDriver::awaitReleases()
{
    Lock lock(stateMutex_);
    while (releasesInFlight_ > 0)
        stateChanged_.wait(lock, CONDITION_ROUND_MILLIS);
}

// True only for a handle that was set up and has lost its connection since. One that was never
// initialized does not count as ended, so connect() keeps it. The caller holds mutex_.
bool SocketDriver::hasEnded() const
{
    return connection_ != nullptr && connection_->isInitialized &&
           !connection_->isConnected(connection_);
}

// Returns a copy, because bindCallbackClient() may change the name on another thread. It takes
// stateMutex_, so code that holds that mutex reads me_ directly.
std::string SocketDriver::me() const
{
    Lock lock(stateMutex_);
    return me_;
}

I_Callback *SocketDriver::getCallbackClient() const
{
    Lock lock(stateMutex_);
    return callbackClient_;
}

std::string SocketDriver::versionInfo() const
{
    return Global::getVersion() + " " + Global::getBuildTimestamp();
}

void SocketDriver::bindCallbackClient(I_Callback &client, const std::string &name)
{
    Lock lock(stateMutex_);
    // Binding the same client again is allowed and only renews the name. Another client is refused
    // until clearCallbackClient() has run.
    if (callbackClient_ != nullptr && callbackClient_ != &client)
        throw QuarvelException(
            util::USER_WRONG_API_USAGE, name, me_ + "::initialize", "en", versionInfo(), "", "",
            "The callback server of this Global already serves another client, give each "
            "connection a Global of its own",
            NO_TRANSACTION);
    me_ = "SocketDriver-" + instanceName_ + "-" + name;
    callbackClient_ = &client;
}

void SocketDriver::initialize(const std::string &name, I_Callback &client)
{
    bindCallbackClient(client, name);
    if (log_.call())
        log_.call(me(), "initialize() callback server");

    // Declared before the lock and so destroyed after it: what is retired below may be freed only
    // when mutex_ is free again.
    ReleaseOnExit release(*this);
    Lock lock(mutex_);
    if (connection_ == nullptr) {
        if (log_.trace())
            log_.trace(me(), "ERROR: connection_ is null");
        throw QuarvelException(util::INTERNAL_UNKNOWN, name, me() + ".initialize", "en",
                               versionInfo() + " The connection_ handle is NULL", "", "", "",
                               NO_TRANSACTION);
    }
    translated("initialize", true, [this] {
        if (log_.trace())
            log_.trace(me(), "Before createCallbackServer");
        ExceptionStruct e{};
        if (!connection_->initialize(connection_, updateCallback, &e)) {
            log_.warn(me(), "Connection to quarvel failed, please start the server or check your "
                            "configuration\n");
            // A server that cannot be reached is not reported by an exception here. The handle is
            // retired, and a later connect() finds connection_ null and builds a new one.
            freeResources(true);
        }
        if (log_.trace())
            log_.trace(me(), "After createCallbackServer");
    });
}

// Replaces the handle by a new one with fresh arguments and connects its socket. It does not log
// in; connect(), which calls it with mutex_ held, does that next. Any failure throws and leaves
// the new handle retired.
void SocketDriver::reconnectOnIpLevel()
{
    if (log_.trace())
        log_.trace(me(), "Trying to reconnect to server");
    freeResources(true);
    argsStructP_ = new util::ArgsStruct;
    global_.fillArgs(*argsStructP_);

    translated("Constructor", true, [this] {
        if (!createHandle())
            throw QuarvelException(util::RESOURCE_OUT_OF_MEMORY, getLoginName(),
                                   me() + "::Constructor", "en", versionInfo(), "", "",
                                   "Allocation of C SOCKET library failed", NO_TRANSACTION);
    });
    translated("initialize", true, [this] {
        if (log_.trace())
            log_.trace(me(), "Before createCallbackServer");
        ExceptionStruct e{};
        if (!connection_->initialize(connection_, updateCallback, &e)) {
            if (log_.trace())
                log_.trace(me(), "Reconnection to quarvel failed, please start the server or "
                                 "check your network: " +
                                     util::cField(e.message, sizeof e.message));
            throw e;
        }
        // The new handle has a reader of its own, which knows nothing of a listener registered
        // earlier.
        registerProgressListener(progressListener_.load());
        if (log_.trace())
            log_.trace(me(), "After createCallbackServer");
    });
}

std::string SocketDriver::getCbProtocol()
{
    return util::Constants::SOCKET;
}

std::string SocketDriver::getCbAddress()
{
    // Beside a request that holds mutex_, also in an update on the thread that reads its answer.
    const SideUse use(*this);
    QuarvelAccessUnparsed *handle = use.handle();
    if (handle == nullptr || !__atomic_load_n(&handle->isInitialized, __ATOMIC_ACQUIRE) ||
        handle->callbackServer == nullptr)
        return "socket://:";
    try {
        return callbackAddressOf(*handle->callbackServer);
    } catch (...) {
        rethrowTranslated("getCbAddress");
    }
}

bool SocketDriver::shutdownCb()
{
    bool stopped = false;
    {
        Lock lock(mutex_);
        if (connection_ != nullptr && connection_->callbackServer != nullptr) {
            connection_->callbackServer->shutdown(connection_->callbackServer);
            stopped = true;
        }
    }
    // Called after mutex_ is released: it waits for running updates, and one of those may itself
    // be waiting for mutex_ to send a request.
    clearCallbackClient();
    return stopped;
}

// Waits for the other threads on which the C library delivers updates. It returns at once when
// there is no initialized handle.
void SocketDriver::awaitUpdateThreads()
{
    const SideUse use(*this);
    QuarvelAccessUnparsed *handle = use.handle();
    if (handle == nullptr || !__atomic_load_n(&handle->isInitialized, __ATOMIC_ACQUIRE))
        return;
    // A release of the handle waits for this side use, and then for the threads itself.
    while (!handle->awaitOtherUpdateThreads(handle, CONDITION_ROUND_MILLIS)) {
        // Looked at after each round without success. Once the handle is retired, its release
        // waits for this side use to end, so waiting on here would leave both sides waiting for
        // each other.
        Lock lock(stateMutex_);
        if (sideHandle_ != handle)
            return;
    }
}

void SocketDriver::clearCallbackClient()
{
    // Updates that the C library has handed to threads of their own reach the client first,
    // also those that have not come as far as the client yet.
    awaitUpdateThreads();
    // The pointer is cleared before the wait and under the mutex that ClientUse takes, so the
    // count can only fall from here on.
    Lock lock(stateMutex_);
    callbackClient_ = nullptr;
    // Called from inside an update, this thread is one of those counted and cannot wait for
    // itself. With two updates running, its own included, it waits until the count is 1; called
    // from elsewhere, until it is 0.
    const int own = inClientOf == this ? 1 : 0;
    while (updatesInClient_ > own)
        stateChanged_.wait(lock, CONDITION_ROUND_MILLIS);
}

I_ProgressListener *SocketDriver::registerProgressListener(I_ProgressListener *listener)
{
    Lock lock(mutex_);
    // The listener is remembered even without a handle; reconnectOnIpLevel() installs it on the
    // next one.
    I_ProgressListener *before = progressListener_.exchange(listener);
    if (connection_ != nullptr && connection_->callbackServer != nullptr) {
        SocketReader &reader = connection_->callbackServer->readFromSocket;
        // The callback thread reads the pair unlocked: the data goes first.
        __atomic_store_n(&reader.progressData, static_cast<void *>(this), __ATOMIC_RELEASE);
        __atomic_store_n(&reader.progressFunction,
                         listener != nullptr ? &progressCallback : nullptr, __ATOMIC_RELEASE);
    }
    return before;
}

std::string SocketDriver::getType()
{
    static const std::string type = util::Constants::SOCKET;
    return type;
}

std::string SocketDriver::getVersion()
{
    static const std::string version = "1.0";
    return version;
}

std::string SocketDriver::usage()
{
    char buffer[QUARVEL_MAX_USAGE_LEN];
    return std::string("\nThe SOCKET plugin configuration:") + quarvelAccessUnparsedUsage(buffer);
}

// Requests

void SocketDriver::refuseOnReadingThread(const char *operation) const
{
    // The mark is set only while a handle without multi-threaded delivery runs an update. The
    // answer to a request made there would have to be read by this very thread, so the request is
    // refused before it takes any lock.
    if (readingFor != this)
        return;
    const std::string text =
        std::string(operation) +
        "() would wait forever: it was called from an update function on the "
        "thread that reads the responses, switch on -plugin/socket/multiThreaded";
    log_.error(me(), text);
    throw QuarvelException(util::USER_WRONG_API_USAGE, loginName(), me() + "::" + operation, "en",
                           versionInfo(), "", "", text, NO_TRANSACTION);
}

// Called under mutex_ by the requests that use connection_ directly. It throws a communication
// error, which callers take for a lost connection.
void SocketDriver::requireHandle() const
{
    if (connection_ == nullptr)
        throwLost("Sorry, you are not connected to the server");
}

void SocketDriver::throwLost(const std::string &message) const
{
    throw QuarvelException(util::COMMUNICATION_NO_CONNECTION, me(), message);
}

// Logs in on the present handle, or builds a new one if there is none or its connection has ended.
// After a rebuild it offers the stored session again and corrects the callback address, so the
// given qos may be changed. A second login on a live session is refused.
util::ReferenceHolder<util::qos::ConnectQosData>
SocketDriver::connect(const util::ReferenceHolder<util::qos::ConnectQosData> &qos)
{
    refuseOnReadingThread("connect");
    ReleaseOnExit release(*this);
    Lock lock(mutex_);
    if (log_.call())
        log_.call(me(), std::string("connect() ") +
                            (connection_ == nullptr ? "connection_==0" : "connection_!=0"));
    return translated("connect", false, [&] {
        // sessionOnHandle_ is true only while connection_ is set, since freeResources() clears
        // both, so the pointer needs no test here.
        if (sessionOnHandle_ && connection_->isConnected(connection_))
            throw QuarvelException(util::USER_WRONG_API_USAGE, getLoginName(), me(), "en",
                                   versionInfo(), "", "",
                                   "This Global is logged in already, give each connection a "
                                   "Global of its own",
                                   NO_TRANSACTION);
        const std::string login = qos->getUserId();
        {
            // loginName_ has its own lock because loginName() is also called by threads that do
            // not hold mutex_.
            Lock names(stateMutex_);
            loginName_ = login;
        }
        if (hasEnded())
            freeResources(true);
        if (connection_ == nullptr) {
            reconnectOnIpLevel();
            // The session is offered only to the login that it belongs to.
            if (!secretSessionId_.empty() && sessionLogin_ == login)
                qos->getSessionQos().setSecretSessionId(secretSessionId_);
            if (CallbackServerUnparsed *cb = connection_->callbackServer) {
                util::qos::address::AddressBaseRef address =
                    qos->getSessionCbQueueProperty().getCurrentCallbackAddress();
                // The rebuilt handle has a callback server of its own, so an address taken from
                // the former one may no longer fit. Addresses of other protocols are left as they
                // are.
                if (address->getType() == util::Constants::SOCKET) {
                    const std::string callback = callbackAddressOf(*cb);
                    address->setAddress(callback);
                    if (log_.trace())
                        log_.trace(me(), "Setting callback address to " + callback);
                }
            }
        }
        const std::string xml = qos->toXml("");
        const CText returned = requestedText(connection_, [&](ExceptionStruct *e) {
            return connection_->connect(connection_, xml.c_str(), updateCallback, e);
        });
        util::qos::ConnectQosFactory factory(global_);
        util::ReferenceHolder<util::qos::ConnectQosData> result =
            factory.readObject(returned.get());
        // Remembered only after the answer has been parsed. The login is kept with the session id,
        // so that a later connect() under another name does not present it.
        secretSessionId_ = result->getSecretSessionId();
        sessionLogin_ = login;
        sessionOnHandle_ = true;
        return result;
    });
}

// Logs out but keeps the handle. It returns false without an error when there is no handle. If the
// server does not confirm, the session id is kept and can still be offered by a later connect().
bool SocketDriver::disconnect(const util::qos::DisconnectQos &qos)
{
    if (log_.call())
        log_.call(me(), "disconnect()");
    refuseOnReadingThread("disconnect");
    Lock lock(mutex_);
    if (connection_ == nullptr)
        return false;
    return translated("disconnect", false, [&] {
        const std::string xml = qos.toXml("");
        const bool done = requested(connection_, [&](ExceptionStruct *e) {
            return connection_->disconnect(connection_, xml.c_str(), e);
        });
        // The server has ended the session: it is no longer there to resume.
        if (done) {
            secretSessionId_.clear();
            sessionOnHandle_ = false;
        }
        return done;
    });
}

std::string SocketDriver::getProtocol()
{
    return util::Constants::SOCKET;
}

bool SocketDriver::shutdown()
{
    if (log_.call())
        log_.call(me(), "shutdown()");
    // Comes before mutex_ is requested. A request that waits for its answer holds that mutex, and
    // would otherwise delay the shutdown until its own time limit.
    endConnection();
    ReleaseOnExit release(*this);
    Lock lock(mutex_);
    if (connection_ == nullptr)
        return false;
    freeResources(true);
    return true;
}

std::string SocketDriver::getLoginName()
{
    return loginName();
}

std::string SocketDriver::loginName() const
{
    Lock lock(stateMutex_);
    return loginName_;
}

bool SocketDriver::isLoggedIn()
{
    // Beside a request that holds mutex_, also in an update on the thread that reads its answer.
    const SideUse use(*this);
    QuarvelAccessUnparsed *handle = use.handle();
    return handle != nullptr && handle->isConnected(handle);
}

// Sends a ping under pingMutex_ and a side use instead of mutex_, so it works while a long request
// is waiting. Failures that mean a lost connection come out as communication errors; the handle is
// not retired here.
std::string SocketDriver::ping(const std::string &qos)
{
    refuseOnReadingThread("ping");
    // Beside a request that waits: a server that answers nothing is found within the ping's limit.
    Lock lock(pingMutex_);
    const SideUse use(*this);
    QuarvelAccessUnparsed *handle = use.handle();
    // Between a shutdown and the next connect's login the connection is lost, not misused.
    if (handle == nullptr)
        throwLost("Sorry, you are not connected to the server");
    // The ping's own limit counts first, shortened by the thread's. If both are unset, the limit
    // for ordinary responses is taken. That field is read atomically, because a request under
    // mutex_ may be changing it through LimitedWait.
    long limit = ResponseTimeLimit::applyTo(handle->pingResponseTimeout);
    if (limit <= 0)
        limit =
            ResponseTimeLimit::applyTo(__atomic_load_n(&handle->responseTimeout, __ATOMIC_RELAXED));
    // Declared after the side use, so it is destroyed first: its thread is joined before the
    // handle may be freed. The optional stays empty when the limit is not one to watch.
    std::optional<PingWatch> watch;
    if (limit > 0 && limit <= LONGEST_WATCHED_PING_MILLIS && !watch.emplace(handle, limit).start())
        log_.warn(me(), "No thread to watch the ping, it is timed by the answer alone");
    try {
        try {
            const CText returned =
                requestedText(handle->pingResponseTimeout, [&](ExceptionStruct *e) {
                    return handle->ping(handle, qos.c_str(), e);
                });
            return std::string(returned.get());
        } catch (...) {
            // A ping cut off by the watch fails with whatever error the broken connection gives.
            // That is replaced by a response time-out, which names the real cause.
            if (watch && watch->fired())
                throw QuarvelException(util::COMMUNICATION_RESPONSE_TIMEOUT, me(),
                                       "The ping did not come back within " +
                                           std::to_string(limit) +
                                           " millis, the connection is ended");
            throw;
        }
    } catch (const ExceptionStruct &e) {
        // The C library's word for a handle without login: beside the requests, that is a
        // connection being set up or ending, not a misuse.
        if (e.errorCode != util::USER_NOT_CONNECTED.errorCode)
            rethrowTranslated("ping");
        // Thrown from within a handler, so the catch below does not see it and the communication
        // error reaches the caller unchanged.
        throwLost("The ping found the connection not logged in");
    } catch (...) {
        rethrowTranslated("ping");
    }
}

qos::SubscribeReturnQos SocketDriver::subscribe(const key::SubscribeKey &key,
                                                const qos::SubscribeQos &qos)
{
    refuseOnReadingThread("subscribe");
    Lock lock(mutex_);
    requireHandle();
    return translated("subscribe", false, [&] {
        const std::string keyXml = key.toXml();
        const std::string qosXml = qos.toXml();
        const CText returned = requestedText(connection_, [&](ExceptionStruct *e) {
            return connection_->subscribe(connection_, keyXml.c_str(), qosXml.c_str(), e);
        });
        return qos::SubscribeReturnQos(global_, statusQosFactory_.readObject(returned.get()));
    });
}

std::vector<util::MessageUnit> SocketDriver::get(const key::SubscribeKey &key,
                                                 const qos::GetQos &qos)
{
    refuseOnReadingThread("get");
    Lock lock(mutex_);
    requireHandle();
    return translated("get", false, [&] {
        const std::string keyXml = key.toXml();
        const std::string qosXml = qos.toXml();
        // The array has its owner before requested() looks at the error record, so it is freed
        // also when the request fails.
        const auto units = requested(connection_, [&](ExceptionStruct *e) {
            return std::unique_ptr<MsgUnitArr, void (*)(MsgUnitArr *)>(
                connection_->get(connection_, keyXml.c_str(), qosXml.c_str(), e), &freeMsgUnitArr);
        });
        std::vector<util::MessageUnit> messages;
        // A null array counts as no messages and gives an empty vector.
        for (size_t i = 0; units != nullptr && i < units->len; ++i) {
            const MsgUnit &unit = units->msgUnitArr[i];
            // Without content the length is taken as 0, whatever the unit says, so no bytes are
            // read through a null pointer.
            const size_t length = unit.content != nullptr ? unit.contentLength : 0;
            messages.emplace_back(msgKeyFactory_.readObject(orEmpty(unit.key)), length,
                                  reinterpret_cast<const unsigned char *>(unit.content),
                                  msgQosFactory_.readObject(orEmpty(unit.qos)));
        }
        return messages;
    });
}

namespace {

/// The status texts of an answer, and the array released.
std::vector<std::string> texts(QosArr *answer)
{
    // Takes ownership at once, so the array is freed even if copying a text throws. A null answer
    // gives an empty vector.
    std::unique_ptr<QosArr, void (*)(QosArr *)> owner(answer, &freeQosArr);
    std::vector<std::string> result;
    for (size_t i = 0; answer != nullptr && i < answer->len; ++i)
        result.emplace_back(orEmpty(answer->texts[i]));
    return result;
}

/// One return QoS per status QoS text, in order.
template <typename ReturnQos>
std::vector<ReturnQos> returnQoses(Global &global, util::qos::StatusQosFactory &factory,
                                   const std::vector<std::string> &answers)
{
    std::vector<ReturnQos> result;
    result.reserve(answers.size());
    for (const std::string &answer : answers)
        result.emplace_back(global, factory.readObject(answer));
    return result;
}

/// Units in the C library's form, pointing into the messages and the texts kept here.
class CUnits {
public:
    explicit CUnits(const std::vector<util::MessageUnit> &messages)
        : keys_(messages.size()), qoses_(messages.size()), units_(messages.size())
    {
        for (size_t i = 0; i < messages.size(); ++i) {
            const util::MessageUnit &message = messages[i];
            keys_[i] = message.getKey().toXml();
            qoses_[i] = message.getQos().toXml("");
            // These pointers stay valid because the vectors got their full size in the constructor
            // and do not grow. The contents are not copied, so the messages must outlive this
            // object.
            units_[i].key = keys_[i].data();
            units_[i].qos = qoses_[i].data();
            units_[i].contentLength = message.getContentLen();
            units_[i].content =
                reinterpret_cast<char *>(const_cast<unsigned char *>(message.getContent()));
        }
        array_.len = units_.size();
        array_.msgUnitArr = units_.data();
    }

    MsgUnitArr *array() { return &array_; }

private:
    std::vector<std::string> keys_;
    std::vector<std::string> qoses_;
    std::vector<MsgUnit> units_;
    MsgUnitArr array_{};
};

} // namespace

std::vector<qos::SubscribeReturnQos> SocketDriver::unSubscribe(const key::UnSubscribeKey &key,
                                                               const qos::UnSubscribeQos &qos)
{
    refuseOnReadingThread("unSubscribe");
    Lock lock(mutex_);
    requireHandle();
    return translated("unSubscribe", false, [&] {
        const std::string keyXml = key.toXml();
        const std::string qosXml = qos.toXml();
        // texts() copies and frees the C array inside the call, before requested() checks for an
        // error, so nothing leaks when that throws.
        const std::vector<std::string> answers = requested(connection_, [&](ExceptionStruct *e) {
            return texts(connection_->unSubscribe(connection_, keyXml.c_str(), qosXml.c_str(), e));
        });
        return returnQoses<qos::SubscribeReturnQos>(global_, statusQosFactory_, answers);
    });
}

qos::PublishReturnQos SocketDriver::publish(const util::MessageUnit &msgUnit)
{
    if (log_.call())
        log_.call(me(), "publish");
    refuseOnReadingThread("publish");
    Lock lock(mutex_);
    requireHandle();
    return translated("publish", false, [&] {
        const std::string keyXml = msgUnit.getKey().toXml();
        const std::string qosXml = msgUnit.getQos().toXml("");
        MsgUnit unit{};
        // The C structure has non-const fields. The two strings are locals that live until the
        // request is over, since the unit only points to them.
        unit.key = const_cast<char *>(keyXml.c_str());
        unit.qos = const_cast<char *>(qosXml.c_str());
        unit.contentLength = msgUnit.getContentLen();
        unit.content = reinterpret_cast<char *>(const_cast<unsigned char *>(msgUnit.getContent()));
        const CText returned = requestedText(connection_, [&](ExceptionStruct *e) {
            return connection_->publish(connection_, &unit, e);
        });
        if (log_.trace())
            log_.trace(me(), "successfully published");
        return qos::PublishReturnQos(global_, statusQosFactory_.readObject(returned.get()));
    });
}

void SocketDriver::publishOneway(const std::vector<util::MessageUnit> &msgUnitArr)
{
    // No check for the reading thread here: this waits for no answer, so an update function may
    // call it even where the other requests are refused.
    Lock lock(mutex_);
    requireHandle();
    translated("publishOneway", false, [&] {
        ExceptionStruct e{};
        {
            CUnits units(msgUnitArr);
            connection_->publishOneway(connection_, units.array(), &e);
        }
        if (e.errorCode[0] != '\0')
            throw e;
    });
}

std::vector<qos::PublishReturnQos>
SocketDriver::publishArr(const std::vector<util::MessageUnit> &msgUnitArr)
{
    refuseOnReadingThread("publishArr");
    Lock lock(mutex_);
    requireHandle();
    return translated("publishArr", false, [&] {
        CUnits units(msgUnitArr);
        const std::vector<std::string> answers = requested(connection_, [&](ExceptionStruct *e) {
            return texts(connection_->publishArr(connection_, units.array(), e));
        });
        // One result is made per status text, in the order of the answer; the count follows the
        // texts, not the messages sent.
        return returnQoses<qos::PublishReturnQos>(global_, statusQosFactory_, answers);
    });
}

std::vector<qos::PublishReturnQos> SocketDriver::erase(const key::SubscribeKey &key,
                                                       const qos::EraseQos &qos)
{
    refuseOnReadingThread("erase");
    Lock lock(mutex_);
    requireHandle();
    return translated("erase", false, [&] {
        const std::string keyXml = key.toXml();
        const std::string qosXml = qos.toXml();
        const std::vector<std::string> answers = requested(connection_, [&](ExceptionStruct *e) {
            return texts(connection_->erase(connection_, keyXml.c_str(), qosXml.c_str(), e));
        });
        return returnQoses<qos::PublishReturnQos>(global_, statusQosFactory_, answers);
    });
}

// The exception translation

void SocketDriver::throwUnknown(const char *name, const std::string &embeddedMessage) const
{
    throw QuarvelException(util::INTERNAL_UNKNOWN, loginName(), me() + "::" + name, "en",
                           versionInfo(), "", "", embeddedMessage, NO_TRANSACTION);
}

// Runs the work and turns whatever it throws into a QuarvelException located at the given name.
// With releaseHandle the handle is retired as well. Where calls nest, as connect() around
// reconnectOnIpLevel(), the outer name replaces the inner one.
template <typename Work>
auto SocketDriver::translated(const char *name, bool releaseHandle, Work work) -> decltype(work())
{
    try {
        return work();
    } catch (...) {
        freeResources(releaseHandle);
        rethrowTranslated(name);
    }
}

void SocketDriver::rethrowTranslated(const char *name) const
{
    try {
        // Throws the exception in flight again to sort it by type, so this method may only be
        // called from inside a catch block; elsewhere the bare throw would end the program.
        throw;
    } catch (const QuarvelException &e) {
        // A copy is changed and thrown, so the error code and message stay and only the location
        // is new.
        QuarvelException relocated(e);
        relocated.setLocation(me() + "::" + name);
        throw relocated;
    } catch (const ExceptionStruct &e) {
        throw convertFromSocketException(e);
    } catch (const std::exception &e) {
        throwUnknown(name, std::string("type='exception', msg='") + e.what() + "'");
    } catch (const std::string &text) {
        throwUnknown(name, "type='string', msg='" + text + "'");
    } catch (const char *text) {
        throwUnknown(name, std::string("type='char*', msg='") + orEmpty(text) + "'");
    } catch (int number) {
        throwUnknown(name, "type='int', msg='" + std::to_string(number) + "'");
    } catch (...) {
        throwUnknown(name, "");
    }
}

QuarvelException SocketDriver::convertFromSocketException(const ExceptionStruct &exception) const
{
    return util::exceptionFromC(exception, me());
}

// Carries only the error code and the message, each bounded by the size of its field in the C
// structure.
ExceptionStruct SocketDriver::convertToSocketException(const QuarvelException &exception)
{
    ExceptionStruct result;
    initializeQuarvelException(&result);
    strncpy0(result.errorCode, exception.getErrorCodeStr().c_str(), sizeof result.errorCode);
    strncpy0(result.message, exception.getMessage().c_str(), sizeof result.message);
    return result;
}

// Callbacks of the C library

bool SocketDriver::updateCallback(MsgUnitArr *msgUnitArr, void *userData,
                                  ExceptionStruct *exception)
{
    auto *handle = static_cast<QuarvelAccessUnparsed *>(userData);
    if (msgUnitArr == nullptr || handle == nullptr || exception == nullptr)
        return false;
    auto *driver = static_cast<SocketDriver *>(handle->callerData);
    // The former value is put back instead of null, so a callback for one driver nested in that of
    // another leaves the outer mark in force.
    const SocketDriver *outer = readingFor;
    Restore restore([outer] { readingFor = outer; });
    // Set only when the updates run on the thread that reads the connection. With threads of their
    // own, update functions may send requests and wait for the answers.
    if (!handle->multiThreadedDelivery)
        readingFor = driver;
    return driver->deliver(*msgUnitArr, *exception);
}

// Hands the messages to the client one after another and stores its answer in each unit. It
// returns false with the exception record filled as soon as one fails. No exception gets out to
// the C library.
bool SocketDriver::deliver(MsgUnitArr &units, ExceptionStruct &exception)
{
    const SocketDriver *outer = std::exchange(updatingDriver, this);
    Restore restore([outer] { updatingDriver = outer; });
    const std::string sessionId = util::cField(units.secretSessionId, sizeof units.secretSessionId);
    try {
        for (size_t i = 0; i < units.len; ++i) {
            MsgUnit &unit = units.msgUnitArr[i];
            if (log_.trace())
                log_.trace(me(), "Received callback message");
            // Taken anew for each message, so clearCallbackClient() waits for the message in
            // progress at most, not for the whole array.
            ClientUse use(*this);
            I_Callback *client = use.client();
            if (client == nullptr) {
                log_.error(me(), std::string("Ignoring unexpected update message as client "
                                             "has not registered a callback: ") +
                                     orEmpty(unit.key));
                // Messages without a client are logged and answered with OK, so they do not make
                // the array fail.
                unit.returnQos = strcpyAlloc(util::Constants::RET_OK);
                continue;
            }
            key::UpdateKey updateKey(global_, msgKeyFactory_.readObject(orEmpty(unit.key)));
            qos::UpdateQos updateQos(global_, msgQosFactory_.readObject(orEmpty(unit.qos)));
            const bool hasContent = unit.content != nullptr && unit.contentLength > 0;
            // The client takes a long. Where long has 32 bits, a length of 3000000000 is passed as
            // 2147483647. A null content or a length of 0 gives a null pointer with size 0.
            const long size =
                hasContent ? static_cast<long>(std::min<size_t>(unit.contentLength, LONG_MAX)) : 0;
            const std::string returned = client->update(
                sessionId, updateKey,
                hasContent ? reinterpret_cast<const unsigned char *>(unit.content) : nullptr, size,
                updateQos);
            // Stored as a heap copy, because the returned string ends with this pass of the loop.
            unit.returnQos = strcpyAlloc(returned.c_str());
        }
        return true;
    } catch (const QuarvelException &e) {
        // One failure counts for the whole array. If the second of three messages throws, the
        // client has seen the first and never sees the third, yet all three are reported as not
        // delivered.
        reportUndelivered(units, exception, e.getErrorCodeStr(),
                          "An exception was caught in the update of the library, " +
                              std::to_string(units.len) +
                              " messages are handled as not delivered: " + e.getMessage());
    } catch (...) {
        reportUndelivered(units, exception, util::USER_UPDATE_ERROR.errorCode,
                          "An unidentified exception was caught in the update of the library, " +
                              std::to_string(units.len) + " messages are handled as not delivered");
    }
    return false;
}

void SocketDriver::reportUndelivered(MsgUnitArr &units, ExceptionStruct &exception,
                                     const std::string &errorCode, const std::string &report)
{
    try {
        const std::string location = me();
        log_.error(location, report);
        for (size_t i = 0; i < units.len; ++i) {
            CText dump = owned(messageUnitToXmlLimited(&units.msgUnitArr[i], 100));
            log_.error(location, orEmpty(dump.get()));
        }
    } catch (...) {
        // The reply matters more than the log.
    }
    // Filled outside the try block, so the C library gets its error code even if writing the log
    // has failed.
    strncpy0(exception.errorCode, errorCode.c_str(), sizeof exception.errorCode);
    strncpy0(exception.message, report.c_str(), sizeof exception.message);
}

void SocketDriver::socketLogCallback(void *logData, int currentLevel, int level,
                                     const char *location, const char *format, ...)
{
    // A higher number means more detail: with a current level of 3, a line of level 4 is dropped
    // and one of level 3 is logged.
    if (level > currentLevel || logData == nullptr)
        return;
    va_list values;
    va_start(values, format);
    util::logCLine(static_cast<SocketDriver *>(logData)->getLog(), level, location, format, values);
    va_end(values);
}

void SocketDriver::progressCallback(void *progressData, size_t currBytesRead, size_t nbytes)
{
    if (progressData == nullptr)
        return;
    auto *driver = static_cast<SocketDriver *>(progressData);
    // Loaded again for each report, so a listener that was removed is not called by a report that
    // starts afterwards, even if the reader still has this function.
    I_ProgressListener *listener = driver->progressListener_.load();
    if (listener == nullptr)
        return;
    try {
        listener->progress("", currBytesRead, nbytes);
    } catch (...) {
        // The caller is C code, so the exception has to end here.
        driver->log_.error(driver->me(), "The progress listener threw an exception, ignored");
    }
}

} // namespace org::quarvel::client::protocol::socket
