#pragma once

#include "quarvelClient/util/I_Timeout.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace org::quarvel::test {

/// A delay that no test sees the end of.
constexpr long NEVER = 3600 * 1000;

/// A flag that one thread sets and others wait for.
class Event {
public:
    void set()
    {
        std::lock_guard lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }

    /// False when the time ran out.
    bool wait(long millis = 20000)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(millis), [this] { return set_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

class Listener : public util::I_Timeout {
public:
    explicit Listener(std::function<void(void *)> body) : body_(std::move(body)) {}
    void timeout(void *userData) override { body_(userData); }

private:
    std::function<void(void *)> body_;
};

/// While it lives, no thread of the process can be started.
class NoNewThreads {
public:
    NoNewThreads()
    {
        pthread_getattr_default_np(&usual_);
        pthread_attr_t impossible;
        pthread_attr_init(&impossible);
        pthread_attr_setstacksize(&impossible, size_t(1) << 50);
        pthread_setattr_default_np(&impossible);
        pthread_attr_destroy(&impossible);
    }
    ~NoNewThreads()
    {
        pthread_setattr_default_np(&usual_);
        pthread_attr_destroy(&usual_);
    }
    NoNewThreads(const NoNewThreads &) = delete;
    NoNewThreads &operator=(const NoNewThreads &) = delete;

private:
    pthread_attr_t usual_;
};

/// Runs body(0) to body(count - 1), each on a thread of its own, started together.
inline void inParallel(int count, const std::function<void(int)> &body)
{
    Event go;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            go.wait();
            body(i);
        });
    }
    go.set();
    for (std::thread &thread : threads)
        thread.join();
}

} // namespace org::quarvel::test
