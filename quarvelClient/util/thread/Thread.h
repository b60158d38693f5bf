#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <atomic>
#include <cstdint>

namespace org::quarvel::util::thread {

class ThreadImpl;

/// Runs run() once on a thread of its own. One owner starts, joins and destroys it, and keeps it
/// alive until run() has returned.
class QUARVEL_CXX_API Thread {
public:
    Thread() = default;
    /// Joins a joinable thread that nobody has joined. The subclass is gone by then, so one whose
    /// run() may still be busy joins in its own destructor.
    virtual ~Thread();
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;

    /// False when it was started before or the system has no thread to give.
    virtual bool start(bool detached = false);
    /// An exception that escapes ends the thread and is dropped.
    virtual void run() = 0;
    /// Does nothing for a detached, unstarted or joined thread, or on the thread itself.
    virtual void join();

    /// True from start() until join(); it does not tell whether run() is still executing.
    bool isRunning() const { return running_; }

    // A negative time does not sleep.
    static void sleep(long millis);
    static void sleepSecs(long secs);
    static void sleepNanos(std::int64_t nanos);

    /// The wall clock in nanoseconds since 1970.
    static std::int64_t getCurrentTimestamp();

private:
    ThreadImpl *joinable_ = nullptr; // a detached thread deletes its own
    bool started_ = false;
    std::atomic<bool> running_{false};
};

} // namespace org::quarvel::util::thread
