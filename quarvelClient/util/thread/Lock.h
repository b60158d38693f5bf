#pragma once

#include "quarvelClient/util/cxxApi.h"
#include "quarvelClient/util/thread/MutexClass.h"

namespace org::quarvel::util::thread {

/// Holds a mutex for its scope; with `ignore` it does nothing.
class QUARVEL_CXX_API Lock {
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
