#include "quarvelClient/util/thread/Condition.h"

#include "quarvelClient/util/Constants.h"
#include "quarvelClient/util/QuarvelException.h"
#include "quarvelClient/util/thread/MutexImpl.h"
#include "quarvelClient/util/thread/clampMillis.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

namespace org::quarvel::util::thread {

class ConditionImpl : public omni_condition {
public:
    explicit ConditionImpl(MutexImpl &mutex) : omni_condition(&mutex) {}

    // omni_condition::timedwait follows the wall clock, and stalls when that is set back.
    int waitMonotonic(MutexImpl &mutex, long millis)
    {
        timespec end;
        clock_gettime(CLOCK_MONOTONIC, &end);
        const std::int64_t nanos = end.tv_nsec + clampMillis(millis) * Constants::MILLION;
        end.tv_sec += nanos / Constants::BILLION;
        end.tv_nsec = nanos % Constants::BILLION;

        const unsigned depth = mutex.disown();
        const int error =
            pthread_cond_clockwait(&posix_cond, mutex.handle(), CLOCK_MONOTONIC, &end);
        mutex.own(depth);
        return error;
    }
};

static void wake(omni_condition *condition, void (omni_condition::*operation)())
{
    try {
        if (condition)
            (condition->*operation)();
    } catch (const std::exception &e) {
        std::cerr << "Condition::notify: exception: " << e.what() << std::endl;
    } catch (const std::string &text) {
        std::cerr << "Condition::notify: string exception: " << text << std::endl;
    } catch (const char *text) {
        std::cerr << "Condition::notify: char* exception: " << text << std::endl;
    } catch (int number) {
        std::cerr << "Condition::notify: int exception: " << number << std::endl;
    } catch (...) {
        std::cerr << "Condition::notify: unknown exception ..." << std::endl;
    }
}

Condition::~Condition()
{
    delete impl_.load();
}

void Condition::wait(const Lock &lock, long millis)
{
    if (!lock.mutex_)
        throw QuarvelException(USER_WRONG_API_USAGE, "Condition::wait", "The lock holds no mutex");
    if (!impl_)
        impl_ = new ConditionImpl(*lock.mutex_);
    const int error = impl_.load()->waitMonotonic(*lock.mutex_, millis);
    if (error != 0 && error != ETIMEDOUT)
        throw QuarvelException(INTERNAL_UNKNOWN, "Condition::wait", std::strerror(error));
}

void Condition::notify()
{
    wake(impl_, &omni_condition::signal);
}

void Condition::notifyAll()
{
    wake(impl_, &omni_condition::broadcast);
}

} // namespace org::quarvel::util::thread
