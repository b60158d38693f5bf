#pragma once

namespace org::quarvel::util {

/// A reference member that leaves its class assignable: a copy refers to the same object, and
/// assignment keeps the target's. Value classes hold their Global and their log this way.
template <class T>
class FixedRef {
public:
    explicit FixedRef(T &target) : target_(target) {}
    FixedRef(const FixedRef &) = default;
    FixedRef &operator=(const FixedRef &) { return *this; }

    T &operator*() const { return target_; }
    T *operator->() const { return &target_; }

private:
    T &target_;
};

} // namespace org::quarvel::util
