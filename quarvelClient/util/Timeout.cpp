#include "quarvelClient/util/Timeout.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/Global.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/lexical_cast.h"
#include "quarvelClient/util/thread/clampMillis.h"

namespace org::quarvel::util {

using std::chrono::milliseconds;
using thread::Lock;

static constexpr long LONGEST_WAIT_MILLIS = 100000;

static std::string locationOf(const void *timer, const std::string &name)
{
    return "Timeout-" + name + "-" + lexical_cast<std::string>(timer);
}

static QuarvelException failure(const ErrorCode &code, const std::string &location,
                                const std::string &message)
{
    return {code.errorCode, "Timeout", location, "en", message};
}

// Returns what to log, or nothing when the listener returned normally.
static std::string callListener(I_Timeout &listener, void *userData)
{
    try {
        listener.timeout(userData);
        return "";
    } catch (const std::exception &e) {
        return std::string("A listener failed, the timer goes on: ") + e.what();
    } catch (...) {
        return "A listener failed with an unknown exception, the timer goes on";
    }
}

Timeout::Timeout(Global &global)
    : ME(locationOf(this, "Timeout-Thread")), log_(global.getLog("org.quarvel.util"))
{
    logCall(" default constructor");
    logTrace(" default constructor: after creating timeout condition");
    startOrThrow();
}

Timeout::Timeout(Global &global, const std::string &name)
    : ME(locationOf(this, name)), log_(global.getLog("org.quarvel.util"))
{
    logCall(" alternative constructor");
    startOrThrow();
}

Timeout::~Timeout()
{
    logCall(" destructor");
    shutdown();
    if (threadId_ == std::this_thread::get_id() && destroyed_)
        *destroyed_ = true;
    else
        join();
}

void Timeout::logCall(const char *text) const
{
    if (log_.call())
        log_.call(ME, text);
}

void Timeout::logTrace(const std::string &text) const
{
    if (log_.trace())
        log_.trace(ME, text);
}

void Timeout::startOrThrow()
{
    if (!Timeout::start(false))
        throw failure(RESOURCE_TOO_MANY_THREADS, ME + ".start",
                      "The timer thread could not be started");
    logTrace(" default constructor: after starting the thread");
}

bool Timeout::start(bool detached)
{
    logCall(detached ? " starttrue" : " startfalse");
    logTrace(" before creating the running thread");
    Lock lock(mutex_);
    if (!Thread::start(detached))
        return false;
    accepting_ = true;
    logTrace(" start: waiting for the thread to be ready (waiting for the first timeout addition)");
    while (threadId_ == std::thread::id())
        progress_.wait(lock, LONGEST_WAIT_MILLIS);
    logTrace(" start: running thread created and ready");
    return true;
}

void Timeout::join()
{
    Thread::join();
    logTrace(" start: running thread joined (i.e. thread started)");
}

void Timeout::requireRunning(const char *operation) const
{
    if (!accepting_)
        throw failure(USER_WRONG_API_USAGE, ME + operation, "The timer is not running");
}

Timestamp Timeout::addTimeoutListener(I_Timeout *listener, long delay, void *userData)
{
    Lock lock(mutex_);
    requireRunning(".addTimeoutListener");
    if (!listener)
        throw failure(INTERNAL_NULLPOINTER, ME + ".addTimeoutListener", "The listener is null");
    if (delay < 1)
        log_.error(ME, ": addTimeoutListener with delay = " + std::to_string(delay));

    const std::int64_t millis = thread::clampMillis(delay);
    Timestamp key;
    do {
        key = TimestampFactory::getInstance().getTimestamp() + millis * Constants::MILLION;
    } while (registrations_.count(key) || (current_ && current_->key == key));
    const Clock::time_point due = Clock::now() + milliseconds(millis);

    logTrace("addTimeoutListener, adding key: " + std::to_string(key));
    registrations_.emplace(key, Registration{key, listener, userData, due});
    schedule_.emplace(due, key);
    logTrace("addTimeoutListener, going to notify");
    wakeUp_.notify();
    return key;
}

Timestamp Timeout::refreshTimeoutListener(Timestamp key, long delay)
{
    logCall(" refreshTimeoutListener");
    Lock lock(mutex_);
    requireRunning(".refreshTimeoutListener");
    if (key < 0)
        throw failure(INTERNAL_ILLEGAL_ARGUMENT, ME + ".refreshTimeoutListener",
                      "In Timeout.cpp refreshTimeoutListener() is key < 0");
    if (const auto old = take(key))
        return addTimeoutListener(old->listener, delay, old->userData);
    logTrace("The timeout handle '" + std::to_string(key) +
             "' is unknown, no timeout refresh done");
    return -1;
}

Timestamp Timeout::addOrRefreshTimeoutListener(I_Timeout *listener, long delay, void *userData,
                                               Timestamp key)
{
    logCall(" addOrRefreshTimeoutListener");
    const Timestamp refreshed = key > 0 ? refreshTimeoutListener(key, delay) : -1;
    return refreshed > 0 ? refreshed : addTimeoutListener(listener, delay, userData);
}

std::optional<Timeout::Registration> Timeout::take(Timestamp key)
{
    const auto node = registrations_.extract(key);
    if (node.empty())
        return std::nullopt;
    schedule_.erase({node.mapped().due, key});
    return node.mapped();
}

void Timeout::awaitListener(const Lock &lock)
{
    if (!current_ || threadId_ == std::this_thread::get_id())
        return;
    const Timestamp key = current_->key;
    while (current_ && current_->key == key)
        progress_.wait(lock, LONGEST_WAIT_MILLIS);
}

void Timeout::removeTimeoutListener(Timestamp key)
{
    logCall(" removeTimeoutListener");
    Lock lock(mutex_);
    const auto removed = take(key);
    // A listener that has re-armed itself is still running, under its old key.
    if (current_ && (current_->key == key || (removed && removed->listener == current_->listener)))
        awaitListener(lock);
}

void Timeout::removeAll()
{
    logCall(" removeAll");
    Lock lock(mutex_);
    registrations_.clear();
    schedule_.clear();
    awaitListener(lock);
}

bool Timeout::isExpired(Timestamp key) const
{
    logCall(" isExpired");
    Lock lock(mutex_);
    return registrations_.count(key) == 0;
}

long Timeout::spanToTimeout(Timestamp key) const
{
    logCall(" spanToTimeout");
    Lock lock(mutex_);
    const auto found = registrations_.find(key);
    return found == registrations_.end() ? -1
                                         : (found->second.due - Clock::now()) / milliseconds(1);
}

long Timeout::getTimeout(Timestamp key) const
{
    logCall(" getTimeout");
    return key < 0 ? -1 : key / Constants::MILLION;
}

int Timeout::getSize() const
{
    Lock lock(mutex_);
    return static_cast<int>(registrations_.size());
}

void Timeout::shutdown()
{
    logCall(" shutdown");
    Lock lock(mutex_);
    accepting_ = false;
    registrations_.clear();
    schedule_.clear();
    wakeUp_.notify();
}

// Nothing once the timer is shut down.
std::optional<Timeout::Registration> Timeout::awaitNextDue()
{
    Lock lock(mutex_);
    current_.reset();
    progress_.notifyAll();

    while (accepting_) {
        logTrace(" run(): is running");
        long millis = LONGEST_WAIT_MILLIS;
        if (schedule_.empty()) {
            logTrace("No timer is registered, nothing to do");
        } else {
            const auto [due, key] = *schedule_.begin();
            const std::chrono::nanoseconds delay = due - Clock::now();
            logTrace(" The timeout is not empty");
            logTrace("run, next event (Timestamp): " + std::to_string(key) + " ns");
            logTrace("run, delay       : " + std::to_string(delay.count()) + " ns");
            if (delay.count() <= 0)
                return current_ = take(key);
            millis = std::min<long>(millis, std::chrono::ceil<milliseconds>(delay).count());
        }
        logTrace("sleeping ... " + std::to_string(millis) + " milliseconds");
        wakeUp_.wait(lock, millis);
    }
    return std::nullopt;
}

void Timeout::run()
{
    logCall(" run()");
    bool destroyed = false;
    {
        Lock lock(mutex_);
        threadId_ = std::this_thread::get_id();
        destroyed_ = &destroyed;
    }
    while (const auto next = awaitNextDue()) {
        const std::string problem = callListener(*next->listener, next->userData);
        if (destroyed)
            return;
        if (!problem.empty())
            log_.error(ME, problem);
    }
    logTrace("The running thread is exiting");
    Lock lock(mutex_);
    destroyed_ = nullptr;
}

} // namespace org::quarvel::util
