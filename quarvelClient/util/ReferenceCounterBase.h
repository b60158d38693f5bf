#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <atomic>

namespace org::quarvel::util {

/// Base of the objects shared through ReferenceHolder. The count starts at 0 and is not copied.
class QUARVEL_CXX_API ReferenceCounterBase {
public:
    ReferenceCounterBase() = default;
    ReferenceCounterBase(const ReferenceCounterBase &) {}
    ReferenceCounterBase &operator=(const ReferenceCounterBase &) { return *this; }
    virtual ~ReferenceCounterBase();

    void addReference() const;
    /// Deletes the object when this was the last reference.
    void removeReference() const;

private:
    mutable std::atomic<int> count_{0};
};

} // namespace org::quarvel::util
