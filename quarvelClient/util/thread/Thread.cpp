#include "quarvelClient/util/thread/Thread.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/thread/clampMillis.h"
#include "quarvelClient/util/thread/omni.h"

namespace org::quarvel::util::thread {

class ThreadImpl : public omni_thread {
public:
    explicit ThreadImpl(Thread &owner) : owner_(owner) {}
    ~ThreadImpl() override = default;

    using omni_thread::start_undetached;

private:
    void run(void *) override
    {
        try {
            owner_.run();
        } catch (...) {
        }
    }

    void *run_undetached(void *) override
    {
        run(nullptr);
        return nullptr;
    }

    Thread &owner_;
};

// Deletes the object when it succeeds.
static bool tryJoin(omni_thread *thread)
{
    try {
        thread->join(nullptr);
        return true;
    } catch (...) {
        return false;
    }
}

Thread::~Thread()
{
    if (!joinable_ || tryJoin(joinable_))
        return;
    // Destroyed from inside run(): another thread has to collect this one.
    try {
        omni_thread::create([](void *thread) { tryJoin(static_cast<ThreadImpl *>(thread)); },
                            joinable_);
    } catch (...) {
    }
}

bool Thread::start(bool detached)
{
    if (started_)
        return false;
    auto *impl = new ThreadImpl(*this);
    // All set beforehand: once it runs, run() may delete this object.
    joinable_ = detached ? nullptr : impl;
    started_ = true;
    running_ = true;
    try {
        if (detached)
            impl->start();
        else
            impl->start_undetached();
        return true;
    } catch (const omni_thread_fatal &) {
        delete impl;
        joinable_ = nullptr;
        started_ = false;
        running_ = false;
        return false;
    }
}

void Thread::join()
{
    if (joinable_ && tryJoin(joinable_)) {
        joinable_ = nullptr;
        running_ = false;
    }
}

void Thread::sleep(long millis)
{
    sleepNanos(clampMillis(millis) * Constants::MILLION);
}

void Thread::sleepSecs(long secs)
{
    // The inner clamp only keeps the product in range; sleep() applies the real limit.
    sleep(clampMillis(secs) * Constants::THOUSAND);
}

void Thread::sleepNanos(std::int64_t nanos)
{
    if (nanos > 0)
        omni_thread::sleep(nanos / Constants::BILLION, nanos % Constants::BILLION);
}

std::int64_t Thread::getCurrentTimestamp()
{
    unsigned long secs = 0;
    unsigned long nanos = 0;
    omni_thread::get_time(&secs, &nanos);
    return static_cast<std::int64_t>(secs) * Constants::BILLION + static_cast<std::int64_t>(nanos);
}

} // namespace org::quarvel::util::thread
