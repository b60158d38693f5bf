#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <memory>

namespace org::quarvel::util::thread {

class MutexImpl;

/// A mutex, taken through Lock. It is re-entrant whatever the flag says.
class QUARVEL_CXX_API MutexClass {
public:
    explicit MutexClass(bool recursive = false);
    ~MutexClass();

private:
    friend class Lock;
    const std::unique_ptr<MutexImpl> impl_;
};

} // namespace org::quarvel::util::thread
