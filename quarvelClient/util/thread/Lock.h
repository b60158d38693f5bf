#pragma once

#include "quarvelClient/util/thread/MutexClass.h"

namespace org::quarvel::util::thread {

/// Holds a mutex for its scope; with `ignore` it does nothing.
class Lock {
public:
    explicit Lock(const MutexClass &mutex, bool ignore = false);
    ~Lock();
    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

private:
    friend class Condition;
    MutexImpl *const mutex_;
};

} // namespace org::quarvel::util::thread
