#pragma once

#include "quarvelClient/util/cxxApi.h"

#include <utility>

namespace org::quarvel::util {

/// What the lifetime manager knows of an object it has to destroy.
class QUARVEL_CXX_API Cleanup_Adaptor {
public:
    virtual ~Cleanup_Adaptor() = default;
    virtual void cleanup() {}
};

/// Owns a singleton. One with a private destructor names this class its friend.
template <typename T>
class ManagedObject : public Cleanup_Adaptor {
public:
    explicit ManagedObject(T *object) : object_(object) {}
    ~ManagedObject() override { delete object_; }
    ManagedObject(const ManagedObject &) = delete;
    ManagedObject &operator=(const ManagedObject &) = delete;

    void cleanup() override { delete std::exchange(object_, nullptr); }

private:
    T *object_;
};

} // namespace org::quarvel::util
