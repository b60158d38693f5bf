#pragma once

#include "quarvelClient/util/thread/omni.h"

#include <atomic>
#include <thread>
#include <utility>

namespace org::quarvel::util::thread {

/// Makes the plain omnithread mutex re-entrant.
class MutexImpl : public omni_mutex {
public:
    void enter()
    {
        if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
            lock();
            own(0);
        }
        ++depth_;
    }

    void leave()
    {
        if (--depth_ == 0) {
            disown();
            unlock();
        }
    }

    /// Forgets the owner just before the mutex is unlocked; returns the depth to give to own().
    unsigned disown()
    {
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        return std::exchange(depth_, 0);
    }

    void own(unsigned depth)
    {
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
        depth_ = depth;
    }

    pthread_mutex_t *handle() { return &posix_mutex; }

private:
    std::atomic<std::thread::id> owner_{std::thread::id()};
    unsigned depth_ = 0;
};

} // namespace org::quarvel::util::thread
