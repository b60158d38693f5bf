#include "quarvelClient/util/thread/Lock.h"

#include "quarvelClient/util/thread/MutexImpl.h"

namespace org::quarvel::util::thread {

Lock::Lock(const MutexClass &mutex, bool ignore) : mutex_(ignore ? nullptr : mutex.impl_.get())
{
    if (mutex_)
        mutex_->enter();
}

Lock::~Lock()
{
    if (mutex_)
        mutex_->leave();
}

} // namespace org::quarvel::util::thread
