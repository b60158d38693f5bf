#pragma once

#include "quarvelClient/util/ReferenceCounterBase.h"

#include <utility>

namespace org::quarvel::util {

/// Owns one reference to a ReferenceCounterBase made with `new`; the last holder deletes it.
/// Different holders of one object may be used by different threads; one holder may not.
template <typename T>
class ReferenceHolder {
public:
    ReferenceHolder(T *element = nullptr) : element_(element) { init(); }
    explicit ReferenceHolder(T &element) : ReferenceHolder(&element) {}
    ReferenceHolder(const ReferenceHolder &other) : ReferenceHolder(other.element_) {}

    ~ReferenceHolder()
    {
        if (element_)
            element_->removeReference();
    }

    ReferenceHolder &operator=(const ReferenceHolder &other)
    {
        // The old object may own `other`, so it is released last.
        ReferenceHolder old(other);
        std::swap(element_, old.element_);
        return *this;
    }

    T *operator->() const { return element_; }
    T &operator*() const { return *element_; }
    T *getElement() const { return element_; }
    bool isNull() const { return element_ == nullptr; }

    /// Orders by the held objects; both holders must hold one.
    bool operator>(ReferenceHolder other) const
    {
        return !(*element_ < *other) && !(*element_ == *other);
    }

private:
    void init()
    {
        if (element_)
            element_->addReference();
    }

    T *element_;
};

} // namespace org::quarvel::util
