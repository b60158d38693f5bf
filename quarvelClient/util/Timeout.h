#pragma once

#include "quarvelClient/util/I_Log.h"
#include "quarvelClient/util/I_Timeout.h"
#include "quarvelClient/util/TimestampFactory.h"
#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/thread/Condition.h"
#include "quarvelClient/util/thread/Thread.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace org::quarvel::util {

class Global;

/// A timer thread that calls each registered listener once, one at a time, when its delay (in
/// milliseconds) has passed. Any thread may use it.
///
/// A registration is known by its key, the wall-clock time of its expiry. The delay itself is
/// measured on the monotonic clock, so setting the clock does not move it.
class QUARVEL_CXX_API Timeout : public thread::Thread {
public:
    explicit Timeout(Global &global);
    Timeout(Global &global, const std::string &name);
    /// Waits for a running listener; pending ones are not called.
    ~Timeout() override;

    /// Returns the key. Throws QuarvelException after shutdown(), as do the next two.
    Timestamp addTimeoutListener(I_Timeout *listener, long delay, void *userData);
    /// Moves a registration to `delay` from now. Returns its new key, or -1 when it is gone.
    Timestamp refreshTimeoutListener(Timestamp key, long delay);
    /// Refreshes the key if it is still registered, else adds the listener.
    Timestamp addOrRefreshTimeoutListener(I_Timeout *listener, long delay, void *userData,
                                          Timestamp key);

    /// Removes the registration, and waits if its listener is being called on another thread:
    /// hold no lock that the listener takes. What that call registers anew stays registered, so
    /// tell a listener that re-arms itself to stop first.
    void removeTimeoutListener(Timestamp key);
    /// Removes every registration and waits likewise.
    void removeAll();

    /// True for every key that is not registered.
    bool isExpired(Timestamp key) const;
    /// Milliseconds until expiry, negative when overdue; -1 when the key is not registered.
    long spanToTimeout(Timestamp key) const;
    /// The expiry in milliseconds since 1970; -1 for a negative key.
    long getTimeout(Timestamp key) const;
    int getSize() const;

    /// Drops all registrations and lets the thread end; it does not wait for that.
    void shutdown();
    void run() override;
    void join() override;

private:
    using Clock = std::chrono::steady_clock;

    struct Registration {
        Timestamp key;
        I_Timeout *listener;
        void *userData;
        Clock::time_point due;
    };

    bool start(bool detached) override;
    void startOrThrow();
    void logCall(const char *text) const;
    void logTrace(const std::string &text) const;
    std::optional<Registration> awaitNextDue();

    // These need mutex_ held.
    void requireRunning(const char *operation) const;
    std::optional<Registration> take(Timestamp key);
    void awaitListener(const thread::Lock &lock);

    const std::string ME;
    I_Log &log_;

    thread::MutexClass mutex_;
    thread::Condition wakeUp_;   // the timer thread sleeps here
    thread::Condition progress_; // it has become ready, or a listener has returned
    std::map<Timestamp, Registration> registrations_;
    std::set<std::pair<Clock::time_point, Timestamp>> schedule_;
    std::optional<Registration> current_; // whose listener is being called
    bool accepting_ = false;
    std::thread::id threadId_;  // set once the thread is ready
    bool *destroyed_ = nullptr; // tells run() that a listener has destroyed the timer
};

} // namespace org::quarvel::util
