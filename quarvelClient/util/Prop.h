#pragma once

#include "quarvelClient/util/Property.h"

#include <string>

namespace org::quarvel::util {

/// Where a value came from; a higher origin overrides a lower one.
enum prop_enum { PROP_DEFAULT = 0, PROP_ENV = 2, PROP_PROPERTY = 3, PROP_SET = 4 };

/// A setting that remembers its origin.
template <typename T>
class Prop {
public:
    explicit Prop(const T &value = T(), prop_enum origin = PROP_DEFAULT)
        : value_(value), origin_(origin)
    {
    }

    /// False, with nothing changed, when the present value has a higher origin.
    bool setValue(const T &value, prop_enum origin = PROP_SET)
    {
        if (origin < origin_)
            return false;
        value_ = value;
        origin_ = origin;
        return true;
    }

    /// True when a value was taken. One found only in the environment leaves the origin as it is.
    bool setValue(Property &properties, const std::string &key)
    {
        if (origin_ == PROP_SET)
            return false;
        if (properties.getTypedProperty(key, value_, false)) {
            origin_ = PROP_PROPERTY;
            return true;
        }
        return origin_ < PROP_ENV && properties.getTypedProperty(key, value_, true);
    }

    T getValue() const { return value_; }
    bool isModified() const { return origin_ != PROP_DEFAULT; }

private:
    T value_;
    prop_enum origin_;
};

} // namespace org::quarvel::util
