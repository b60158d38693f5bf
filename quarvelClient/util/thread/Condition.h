#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/thread/Lock.h"

#include <atomic>

namespace org::quarvel::util::thread {

class ConditionImpl;

/// A condition variable. All waits on one condition use the same mutex.
class QUARVEL_CXX_API Condition {
public:
    Condition() = default;
    ~Condition();
    Condition(const Condition &) = delete;
    Condition &operator=(const Condition &) = delete;

    /// Releases the lock's mutex, however often this thread holds it, until a notification or
    /// for `millis` on the monotonic clock. It may return early: test the predicate in a loop.
    /// Throws QuarvelException for a lock made with `ignore`.
    void wait(const Lock &lock, long millis);

    /// Wakes one waiting thread; without one the notification is lost.
    void notify();
    void notifyAll();

private:
    std::atomic<ConditionImpl *> impl_{nullptr}; // made by the first wait
};

} // namespace org::quarvel::util::thread
